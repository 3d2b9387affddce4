# style_presets.mcr: the style presets at work. It types three words in three styles,
# picks the presets from the graphic (one preset per style, in order), selects the first
# word and gives it preset 2, stores a fourth style in preset 8 and saves the presets as a
# file, which a later run reads back. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/style_presets.mcr
global $pst $saved $second $eighth $first
$pst = @working_dir %% "/evening.pst"
@look = (look (face (rgb 100. 0. 0.)))
type "Red"
@look = (look (face (rgb 0. 0. 100.)) (edge))
type " Blue"
@look = (look (face (rgb 0. 80. 0.)) (shadow))
type " Green"
pick_presets
$second = obj2str (@looklist[2])
@look = (look (face (rgb 100. 100. 0.)) (edge size=3.))
set_style_preset 8
$eighth = obj2str (@looklist[8])
select field
select_style_preset 2
$first = obj2str @look
$saved = file_save_as $pst "Evening presets" type=presets
message_box ("Presets: saved " %% $saved %% ", second " %% $second %% ", eighth " %% $eighth %% ", style " %% $first)
shutdown
