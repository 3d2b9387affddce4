# text_field.mcr: two text fields made by command. The headline runs across the safe title
# area, fully justified with word wrap; the caption below it is centred afterwards with
# "justify". Their text arrives by the fields' automatic update (string usage "string"),
# which the graphic's timed service runs before the graphic is laid out and shown.
# Headless the report goes to the log.
global $headline $caption $report

@root = root
$headline = field box=(fbox 200 0 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=36.) horizontal=full wordwrap=1 string="Heavy rain is expected across the region tonight, with flooding on the low roads by the river" layer_name="Headline"
$caption = field box=(fbox -20 -200 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=24.) string="Live from the town hall" layer_name="Caption"
@layer_number = 2
justify horizontal=center vertical=bottom

# The report, and the end of the run.
$report = "Fields: " %% @layer_count %% "; headline " %% $headline:horizontal %% "; caption " %% $caption:horizontal %% " " %% $caption:vertical
message_box $report
shutdown
