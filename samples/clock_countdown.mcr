# clock_countdown.mcr: a title layer bound to an on-air clock. Clock 1 of the clocks window
# is a countdown of ten seconds (the clocks window keeps its clocks in the user's
# clocks.clk: add one there, View > Clocks > Add, as a Countdown with a start time of
# 00:00:10). The preview graphic gets a field that shows the text of clock 1, and the clock
# starts: the field counts down with it, ten, nine, eight ... A second later the report
# says what the field shows; headless it goes to the log:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/clock_countdown.mcr
view_show preview
@root = root
field box=(fbox 60 -60 -250 250) look=(look (face @white)) font=(font "Liberation Sans" size=72.) horizontal=center string_usage=clock automation_id=1 layer_name="Countdown"
clock start 1
wait 1
@layer_number = 1
message_box ("Countdown: clock 1 shows " %% @layer:string)
shutdown
