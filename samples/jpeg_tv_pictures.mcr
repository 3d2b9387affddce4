# jpeg_tv_pictures.mcr: pictures the program reads itself when the imaging library is off.
# A JPEG file (pastel.jpg, a warm pastel) and a videoDesigner picture (pastel.tv, a cool
# pastel kept in the .tv file's JPEG form) are each opened as the background of a new
# graphic and saved again as a Targa picture. Both pictures stand in samples/; run it in a
# folder holding copies of them, with the library off:
#   VELLASTRO_IMAGING_LIBRARY=off QT_QPA_PLATFORM=offscreen build/VellastroPro samples/jpeg_tv_pictures.mcr
global $opened_jpeg $saved_jpeg $opened_tv $saved_tv

$opened_jpeg = file_open (@working_dir %% "/pastel.jpg")
$saved_jpeg = file_save_as name=(@working_dir %% "/from_jpeg.tga")
$opened_tv = file_open (@working_dir %% "/pastel.tv")
$saved_tv = file_save_as name=(@working_dir %% "/from_tv.tga")

message_box ("Pictures read: JPEG opened " %% $opened_jpeg %% ", saved " %% $saved_jpeg %% "; videoDesigner opened " %% $opened_tv %% ", saved " %% $saved_tv)
shutdown
