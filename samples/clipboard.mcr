# clipboard.mcr: cut, copy and paste through the program's clipboard. The current style
# gets a look of a face and an edge; with the style window worked in, its current detail
# (the face) is copied and pasted after itself, so the look holds two faces and the edge;
# then the pasted face, now current, is cut again. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/clipboard.mcr
global $before $after_paste $after_cut
@look = (look (face (rgb 80 0 0)) (edge @white size=1.5))
view_show style
$before = obj2str @look
copy what=detail
paste
$after_paste = obj2str @look
cut what=detail
$after_cut = obj2str @look
message_box ("Before: " %% $before)
message_box ("After paste: " %% $after_paste)
message_box ("After cut: " %% $after_cut)
shutdown
