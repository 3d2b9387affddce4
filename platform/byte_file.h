// Files that archives read and write: a disk file over QFile and a growable memory
// file. Reads return how many bytes came; writes either write everything or throw.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class BYTE_FILE {
public:
    virtual ~BYTE_FILE() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual void Write(const void* buffer, int64_t count) = 0;   // throws FILE_ERROR
    // Absolute; returns the new position. A disk file open for writing throws FILE_ERROR
    // when the move fails (it writes out what is buffered first).
    virtual int64_t Seek(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Length() const = 0;
    virtual void SetLength(int64_t length) = 0;
    // Writes out what is buffered; a disk file throws FILE_ERROR when that fails.
    virtual void Flush() {}
    virtual QString FilePath() const { return QString(); }
    virtual bool IsMemoryFile() const { return false; }

    int64_t BytesLeft() const;
};

// A file on disk, read and written through one buffer of its own. Only regular files are
// opened (platform/regular_file.h): anything else is refused with FILE_ERROR::notAFile.
// A write the system refuses throws FILE_ERROR with the system's reason ("File too large",
// "No space left on device"), at the latest when the buffer goes out.
class DISK_FILE : public BYTE_FILE {
public:
    enum Mode { ReadOnly = 1, WriteOnly = 2, ReadWrite = 3, Create = 4 };

    DISK_FILE();
    ~DISK_FILE() override;
    DISK_FILE(const DISK_FILE&) = delete;
    DISK_FILE& operator=(const DISK_FILE&) = delete;
    // Opens a file; Create truncates (or makes) it. Throws FILE_ERROR on failure.
    void Open(const QString& path, int mode);
    // Takes over an open descriptor (closed with the file) that the caller opened; the
    // path names it in errors.
    void Attach(int descriptor, const QString& path, bool writable);
    bool IsOpen() const;
    // Writes out what is buffered (errors are lost: Flush first to see them) and closes.
    void Close();
    int Descriptor() const { return m_fd; }

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t position) override;
    int64_t Position() const override;
    int64_t Length() const override;
    void SetLength(int64_t length) override;
    void Flush() override;
    QString FilePath() const override;

private:
    void WriteOut();
    void WriteAt(const uint8_t* bytes, int64_t count, int64_t offset);

    int m_fd = -1;
    QString m_path;
    bool m_writable = false;
    int64_t m_position = 0;
    // The buffer holds the file's bytes from m_buffer_at: read ahead, or (m_dirty) bytes
    // written and not yet out.
    std::unique_ptr<uint8_t[]> m_buffer;
    int64_t m_buffer_at = 0;
    int64_t m_buffer_length = 0;
    bool m_dirty = false;
    int64_t m_fixed_length = -1;
};

class MEMORY_FILE : public BYTE_FILE {
public:
    explicit MEMORY_FILE(int64_t grow_by = 1024);
    ~MEMORY_FILE() override;
    MEMORY_FILE(const MEMORY_FILE&) = delete;
    MEMORY_FILE& operator=(const MEMORY_FILE&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t position) override;
    int64_t Position() const override { return m_position; }
    int64_t Length() const override { return m_length; }
    void SetLength(int64_t length) override;
    bool IsMemoryFile() const override { return true; }

    // Empties the file and frees its buffer; the growth size stays.
    void Close();
    // Replaces the contents with a copy of the bytes; position 0.
    void Attach(const void* bytes, int64_t length);
    const uint8_t* Data() const { return m_buffer; }
    int64_t BufferSize() const { return m_capacity; }
    int64_t GrowBy() const { return m_grow_by; }
    // Shrinks the buffer to the length when it holds more.
    void ShrinkToLength();
    // Makes the buffer hold at least `needed` bytes without changing the length, so that
    // writes up to there never move it.
    void Reserve(int64_t needed);
    // The next `count` bytes from the position, for the caller to fill in place: the file
    // grows to hold them (a gap before the position reads as zeros) and the position moves
    // past them. They hold nothing defined until the caller writes every one of them. The
    // pointer is good until the file is next written, resized, reserved or closed.
    uint8_t* WriteInPlace(int64_t count);

private:
    // Zeros from the end of the file up to the position, before a write there.
    void ClearGap();

    uint8_t* m_buffer = nullptr;
    int64_t m_capacity = 0;
    int64_t m_length = 0;
    int64_t m_position = 0;
    int64_t m_grow_by;
};
