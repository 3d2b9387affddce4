# title_render.mcr: a graphic of shapes, drawn by the renderer in idle time. A sky, a sun
# and a translucent band for a lower third are built; while the macro waits the idle loop
# renders the graphic, building one glyph for each shape. Headless the report goes to the
# log.
@root = root
rectangle box=(fbox 240 -240 -320 320) look=(look (face (rgb 20 35 70))) layer_name="Sky"
ellipse box=(fbox 200 80 140 260) look=(look (face (hsv 45 90 100))) layer_name="Sun"
rectangle box=(fbox -120 -200 -300 300) look=(look (face (rgb 10 10 10 80))) layer_name="Lower third" add=1
wait 1

message_box ("Rendered " %% @layer_count %% " layers; the glyph cache holds " %% @glyph_cache_used %% " of " %% @glyph_cache_max %% " bytes")
shutdown
