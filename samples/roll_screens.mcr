# roll_screens.mcr: three rolling graphics of coloured rows, one screen, three screens and
# six screens tall, each rolled at 300 lines a frame and written one field a picture from
# its first field to its last: roll1_00.tga on, roll3_00.tga on, roll6_00.tga on. Each row
# is a band of a colour of its own (row k: red level k mod 4, green level k / 4 mod 4, blue
# level k / 16 of 15, 35, 55, 75 percent; blue 15, 45, 75); below the last row the word
# END in white is the graphic's bottom. Beside each roll, where it ends: end1.tga, a still
# of the short graphic in its place, and roll3_end.tga and roll6_end.tga, the tall rolls'
# fields far past their ends. Then thirteen rows of credits typed in white, rolled the same
# way: credits_00.tga on. Run it headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/roll_screens.mcr
global $folder $screens $rows $k $top $graphic $roll $made $report

$folder = @working_dir
$report = "Roll screens:"
view_show preview
for $screens=1 ($screens<=6) $screens+=1
    if ($screens == 1) || ($screens == 3) || ($screens == 6)
        # Rows 60 lines apart and 40 lines high from the top of the screen, as many as fill
        # the screens but for the word below them.
        $rows = (($screens * 486) - 70) / 60
        $graphic = $folder %% "/rows" %% $screens %% ".kvo"
        @root = root
        scroll vertical=on
        for $k=0 ($k<$rows) $k+=1
            $top = 230 - (60 * $k)
            rectangle box=(fbox $top ($top - 40) -300 300) look=(look (face (rgb (15 + (20 * ($k % 4))) (15 + (20 * (($k / 4) % 4))) (15 + (30 * (($k / 16) % 3))))))
        end
        field box=(fbox (230 - (60 * $rows)) (180 - (60 * $rows)) -300 300) look=(look (face @white)) font=(font "Liberation Sans" size=40.) string="END"
        file_save_as $graphic "Rows"
        $roll = roll name=$graphic rate=300 units=lines/frame insert=0
        $made = effect_save name=($folder %% "/roll" %% $screens %% "_00.tga") effect=$roll type=frame_per_field frame1=0 frame2=-1
        $report = $report %% " " %% $screens %% " screens " %% $rows %% " rows " %% $made %% " fields;"
        if $screens == 1
            # The short graphic's place: the graphic as it stands.
            scroll vertical=off
            file_save_as ($folder %% "/end1.kvo") "End"
            effect_save name=($folder %% "/end1.tga") effect=(efx_cut name=($folder %% "/end1.kvo") insert=0) type=frame_per_field frame1=0 frame2=0
        else
            effect_save name=($folder %% "/roll" %% $screens %% "_end.tga") effect=$roll type=frame_per_field frame1=5000 frame2=5000
        end
    end
end

# Credits typed row by row, as an operator types them into a rolling graphic: a job and a
# name a row, rolled the same way and written as credits_00.tga on.
@root = root
scroll vertical=on
font_edit size=40.
type "CREDITS"
for $k=1 ($k<=12) $k+=1
    newline
    type ("Crew member " %% $k)
end
file_save_as ($folder %% "/credits.kvo") "Credits"
$roll = roll name=($folder %% "/credits.kvo") rate=300 units=lines/frame insert=0
$made = effect_save name=($folder %% "/credits_00.tga") effect=$roll type=frame_per_field frame1=0 frame2=-1
$report = $report %% " credits 13 rows " %% $made %% " fields;"
message_box $report
shutdown
