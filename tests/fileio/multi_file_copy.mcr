# multi_file_copy.mcr: folders copied by multi_file_copy, played by the real program
# headless in a tree its test builds (src, src2, src3, and the graphics' texture folder on
# the search path). Each copy shows its results, which the log keeps:
#   1. src to backup with the whole source path kept below the target;
#   2. the same again: every copy is up to date, none is made;
#   3. a source file changed: `never` copies nothing, `older` copies it again;
#   4. graphics with their referred files: a texture found along the search path and two
#      graphics that use each other (each copied once);
#   5. extraneous text files removed from the real destination, the top target's own file
#      and a file outside the filter spared;
#   6. a target inside the source, never walked into;
#   7. a source holding a pipe: reported, never opened, and the copy answers 0.
# Before them a quiet copy to a target that is not there answers 0, with no box: the log
# says what failed and where.
global $dir $r0 $r1 $r2 $r3 $r4 $r5 $r6 $r7 $r8 $changed
$dir = @working_dir

$r0 = multi_file_copy "src" "no_such_target" append=0 quiet=1

$r1 = multi_file_copy "src" "backup"
$r2 = multi_file_copy "src" "backup"

$changed = writetext "a.txt" "changed" where=replace directory=($dir %% "/src")
$r3 = multi_file_copy "src" "backup" overwrite=never
$r4 = multi_file_copy "src" "backup" overwrite=older

# Two graphics that use each other as textures, and one whose texture lies on the search path.
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name=($dir %% "/gfx/pair_b.kvo")))) add=1
file_save_as ($dir %% "/gfx/pair_a.kvo") type=preview -quiet
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name=($dir %% "/gfx/pair_a.kvo")))) add=1
file_save_as ($dir %% "/gfx/pair_b.kvo") type=preview -quiet
@root = root
rectangle box=(fbox 100 -100 -100 100) look=(look (face (texture name="grain.tga"))) add=1
file_save_as ($dir %% "/gfx/grained.kvo") type=preview -quiet
$r5 = multi_file_copy "gfx" "gfx_copy" append=0 related=1 overwrite=always

$r6 = multi_file_copy "src" "backup" source_filter="*.txt" delete_extraneous=1
$r7 = multi_file_copy "src2" "src2/inner" append=0
$r8 = multi_file_copy "src3" "out3" append=0

message_box ("Multi file copy: " %% $r0 %% $r1 %% $r2 %% $r3 %% $r4 %% $r5 %% $r6 %% $r7 %% $r8 %% " changed " %% $changed)
shutdown
