// The corpus maker's shared parts: the folders and files it writes, the archive bytes of a
// writer, and the makers of the seeds kept in files of their own (make_corpus_documents.cpp).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ARCHIVE;
class FBUF;
class MEMORY_FILE;

namespace corpus
{
// A target's corpus folder, emptied: the corpus is made whole each time.
QString target_folder(const QString& target);
// A target's corpus folder as it stands, for seeds written beside the ones kept there.
QString kept_folder(const QString& target);
// Writes one seed file and counts it; a file that cannot be written ends the maker.
void write(const QString& folder, const QString& name, const QByteArray& bytes);
QByteArray bytes_of(MEMORY_FILE& file);
// The bytes an archive body writes; empty when the writer refuses.
QByteArray archived(const std::function<void(ARCHIVE&)>& body);
// A picture of that size whose colours and transparency vary with the seed.
FBUF* pattern_buffer(int width, int height, int seed);

// Saved documents (make_corpus_documents.cpp), each into its target's folder.
void make_documents();
void make_ramp_seeds();
void make_styles();
void make_plugin_graphics();
void make_style_presets();
void make_shader_presets();
void make_effect_docs();
void make_motion_docs();
void make_clock_files();
} // namespace corpus
