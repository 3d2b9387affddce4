# sequence_reveal.mcr: a card and a word saved as graphics, and a sequence that cuts
# to the card and then reveals the word letter by letter at 20 letters a second over it.
# The program window shows each count as it is drawn; at the end the whole word is on
# program, every letter with its own shown flag again (saved as revealed.tga). The sequence starts from the empty
# sequence_new.seq beside it. Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro sequence_reveal.mcr
global $folder $card $text $seq $report

$folder = @working_dir
$card = $folder %% "/reveal_card.kvo"
$text = $folder %% "/reveal_text.kvo"
$seq = $folder %% "/cut_reveal.seq"

view_show preview
@root = root
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 0 0 80))) layer_name="Card"
file_save_as $card "Card"
# The word is the first layer, in front of the card behind it.
@root = root
field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="REVEALED" layer_name="Line"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 0 0 80))) layer_name="Card"
file_save_as $text "Line"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$card
sequence_cursor down
reveal name=$text rate=20 units=chars/sec
file_save_as $seq "Cut and reveal"

view_show program
sequence_play event=1

view_show program
file_save_as name=($folder %% "/revealed.tga")
@layer_number = 1
$report = "Reveal: on program " %% @layer:layer_name %% ", playing " %% @effect_playing
message_box $report
shutdown
