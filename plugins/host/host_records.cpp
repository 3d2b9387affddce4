// The table of every host record's fields (host_records.h), for the layout checks.
#include "host_records.h"

namespace host_records {
namespace {
using namespace host_records;
// Each record has an array of its own, listing its fields for the table below. A field left out
// still compiles but is absent from the table, so one added to a record must be added to its array
// as well.
const FIELD standard_fields[] = {standard::version, standard::utility};
const FIELD utility_fields[] = {utility::memory_table, utility::pixel_buffer_table, utility::project_settings_table,
                                utility::frame_render_table};
// file::name is also the field the host program reads for the name it prints after a compose step.
const FIELD file_fields[] = {file::reference, file::name, file::open_file, file::clip_record};
const FIELD clip_fields[] = {clip::name};
const FIELD image_fields[] = {image::width, image::height, image::row_bytes, image::buffer_size, image::flags,
                              image::rate, image::rate_divisor, image::start, image::end, image::current,
                              image::buffer, image::private_handle, image::private_data};
const FIELD compose_fields[] = {compose::data_size, compose::no_compose, compose::position_key, compose::data};
// The host program's info step reads width, height and still through these same constants, so
// changing one moves both the table's entry and what that step reads.
const FIELD file_info_fields[] = {file_info::has_video, file_info::has_audio, file_info::width, file_info::height,
                                  file_info::depth, file_info::alpha_kind, file_info::still, file_info::second_flag,
                                  file_info::aspect_num, file_info::aspect_den, file_info::private_handle,
                                  file_info::prefs};
const FIELD format_fields[] = {format::type, format::value_57600, format::description, format::maker,
                               format::extension};
const FIELD interface_fields[] = {effect_interface::size_field, effect_interface::first_id,
                                  effect_interface::second_id, effect_interface::value_204,
                                  effect_interface::value_208, effect_interface::value_212};
const FIELD info_fields[] = {effect_info::size_field, effect_info::has_icon, effect_info::parameter_count,
                             effect_info::name, effect_info::description, effect_info::icon,
                             effect_info::parameter_block};
const FIELD open_fields[] = {effect_open::file_name};
// The host program sets output_width and output_height before it executes a frame and reads
// file_name after set-up, all through these constants.
const FIELD params_fields[] = {effect_params::file_name, effect_params::position, effect_params::duration,
                               effect_params::value_1024, effect_params::preview_level, effect_params::field_flags,
                               effect_params::output_width, effect_params::output_height,
                               effect_params::skip, effect_params::buffer_size, effect_params::aspect_x,
                               effect_params::aspect_y, effect_params::memory, effect_params::host_folder,
                               effect_params::new_folder, effect_params::buffer, effect_params::read_frame};
// The two descriptions are given as bare positions, so their entries are built here with a kind
// and a length. Both use description_bytes, so a change of that length reaches the two together.
const FIELD frame_fields[] = {effect_frame::buffer_size,
                              {effect_frame::description_at, KIND::text, effect_frame::description_bytes},
                              {effect_frame::second_description_at, KIND::text, effect_frame::description_bytes},
                              effect_frame::buffer};
// The first entry stands for the whole run at the start of the record as one text of 124 * 4 + 8 =
// 504 bytes, instead of naming its parts.
const FIELD background_fields[] = {{0, KIND::text, 124 * 4 + 8}, background::buffer};

// The count comes from sizeof, so `fields` must be a true array: a pointer would compile and give
// a wrong count. For standard_fields it gives 2.
#define VELLASTRO_RECORD(name, size, fields) {name, size, fields, sizeof(fields) / sizeof(fields[0])}
// The entries keep pointers to the arrays above and copy nothing. The effect interface and effect
// information records are entered with least_size, the others with size.
const RECORD_FIELDS records[] = {
    VELLASTRO_RECORD("standard parameters", standard::size, standard_fields),
    VELLASTRO_RECORD("utility record", utility::size, utility_fields),
    VELLASTRO_RECORD("file record", file::size, file_fields),
    VELLASTRO_RECORD("clip record", clip::size, clip_fields),
    VELLASTRO_RECORD("image request", image::size, image_fields),
    VELLASTRO_RECORD("compose preferences", compose::size, compose_fields),
    VELLASTRO_RECORD("file information", file_info::size, file_info_fields),
    VELLASTRO_RECORD("format record", format::size, format_fields),
    VELLASTRO_RECORD("effect interface record", effect_interface::least_size, interface_fields),
    VELLASTRO_RECORD("effect information record", effect_info::least_size, info_fields),
    VELLASTRO_RECORD("effect open record", effect_open::size, open_fields),
    VELLASTRO_RECORD("effect parameter record", effect_params::size, params_fields),
    VELLASTRO_RECORD("image-frame request", effect_frame::size, frame_fields),
    VELLASTRO_RECORD("background request", background::size, background_fields),
};
#undef VELLASTRO_RECORD
} // namespace

// `count` is written without a test, so it must not be null; it receives 14, the number of entries
// in `records`.
const RECORD_FIELDS* all_records(size_t* count)
{
    *count = sizeof(records) / sizeof(records[0]);
    // The table has static storage: the pointer stays good until the program ends, and the caller
    // frees nothing.
    return records;
}
} // namespace host_records
