# desktop.mcr: the desktop at work. It arranges the windows for composing graphics,
# hides and shows the tools window, saves the arrangement as a layout of its own, goes to
# another layout and back, and says what the user layouts hold. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/desktop.mcr
global $list
window load_layout "Graphic Compose"
view_hide tools
view_show tools
window save_layout "Evening News"
window load_layout "Style Edit"
window load_layout "Evening News"
$list = obj2str @layout_list
message_box ("Desktop: " %% $list)
shutdown
