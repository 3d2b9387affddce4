# shader_presets.mcr: the shader presets from the command language. Preset 5 (a light
# cyan) becomes the current style's face through select_shader_preset, a title "HH" is
# typed in that style, and the graphic is rendered whole and saved as a Targa picture
# (shader_presets.tga in the folder the program was started in). Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/shader_presets.mcr
global $picture $saved

select_shader_preset 5
field box=(fbox 110 -110 -300 300) horizontal=center vertical=center font=(font "DejaVu Sans" size=150. bold=1) string="HH" layer_name="Title" add=1

$picture = @working_dir %% "/shader_presets.tga"
$saved = file_save_as $picture

# The report, and the end of the run.
message_box ("Shader presets: preset 5 on the face, picture saved " %% $saved %% " to " %% $picture)
shutdown
