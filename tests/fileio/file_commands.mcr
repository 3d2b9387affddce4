# file_commands.mcr: the document and file commands played by the real program. Text files
# are written in 8-bit text and in UTF-16 (replaced, then text after and before), read back,
# and the texts read written out again in UTF-16 for the test to compare; a folder is made,
# refused while it holds a file, then emptied and deleted; a script is started with one
# argument holding ";" and quotes; the layers of a graphic are cleared and brought back by
# undo; two style windows are opened and closed together; two graphics that use each other
# as textures are listed; a graphic whose texture lies on the search path is described.
global $dir $w1 $w2 $w3 $u1 $u2 $u3 $ansi $wide $r1 $r2 $made $refused $gone $folder $sh
global $before $cleared $after $n1 $n2 $closed $list $count $info $saved $cycle
$dir = @working_dir

# Text files: replace, then after, then before.
$w1 = writetext "ansi.txt" "middle line" -crlf where=replace directory=$dir
$w2 = writetext "ansi.txt" "last line" -crlf where=after directory=$dir
$w3 = writetext "ansi.txt" "Café" "first" -crlf where=before directory=$dir
$u1 = writetext "wide.txt" "middle Ω" -crlf where=replace -unicode directory=$dir
$u2 = writetext "wide.txt" "last line" -crlf where=after directory=$dir
$u3 = writetext "wide.txt" "Café" "first" -crlf where=before directory=$dir
$ansi = readtext "ansi.txt" directory=$dir
$wide = readtext "wide.txt" directory=$dir
$r1 = writetext "ansi_read.txt" $ansi where=replace -unicode directory=$dir
$r2 = writetext "wide_read.txt" $wide where=replace -unicode directory=$dir

# Folders: made, refused while it holds a file (the system's text goes to the log), emptied
# and deleted.
$made = mkdir ($dir %% "/made")
writetext "inside.txt" "x" where=replace directory=($dir %% "/made")
$refused = file_delete ($dir %% "/made")
$gone = file_delete ($dir %% "/made/inside.txt")
$folder = file_delete ($dir %% "/made")

# A script started with one argument that holds ";" and quotes.
$sh = shell open ($dir %% "/args.sh") $dir 0 "one;two ""three"" 'four'"

# Layers cleared, and back with undo.
@root = root
field box=(fbox 150 -20 -300 300) font=(font "Liberation Sans" size=48.) string="CLEAR ME" add=1
rectangle box=(fbox -60 -160 -280 280) look=(look (face (rgb 90 20 20))) add=1
$before = @layer_count
clear layers
$cleared = @layer_count
undo
$after = @layer_count

# Two style windows opened, then every style window closed.
$n1 = file_new style
$n2 = file_new style
$closed = file_close style -all

# Two graphics that use each other as textures: each is listed once.
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name=($dir %% "/pair_b.kvo")))) add=1
file_save_as ($dir %% "/pair_a.kvo") type=preview -quiet
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name=($dir %% "/pair_a.kvo")))) add=1
file_save_as ($dir %% "/pair_b.kvo") type=preview -quiet
$list = file_list ($dir %% "/pair_a.kvo")
$count = obj2str $list

# A graphic whose texture was found along the search path (and is then kept beside it, under
# a name relative to the graphic): the report goes to the log.
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name="grain.tga"))) add=1
$saved = file_save_as ($dir %% "/grained.kvo") "Grain on the search path" type=preview -quiet
$info = file_info ($dir %% "/grained.kvo") -clear
# The pair's report ends: a file already reported higher in the chain is not followed.
$cycle = file_info ($dir %% "/pair_a.kvo") -clear

message_box ("File commands: text " %% $w1 %% $w2 %% $w3 %% $u1 %% $u2 %% $u3 %% $r1 %% $r2 %% "; folder made " %% $made %% ", refused " %% $refused %% ", emptied " %% $gone %% ", deleted " %% $folder %% "; shell " %% $sh %% "; layers " %% $before %% " cleared " %% $cleared %% " undone " %% $after %% "; styles " %% $n1 %% $n2 %% " closed " %% $closed %% "; info " %% $info %% $cycle %% "; related " %% $count)
shutdown
