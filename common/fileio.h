// File and line utilities of the common library: a line reader and skipper
// over open handles, position helpers, and copying, comparing, appending,
// renaming and splitting files by name. No code-page conversion anywhere:
// a file is a sequence of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace merva {

inline constexpr std::string_view kCrLf = "\r\n";

// A read-ahead for reading a handle line by line: while it lives, freadln()
// and filepos() on that handle take the file's bytes from large reads made
// ahead instead of a seek and a read for every line, with the same results.
// The other helpers here hand the handle back before they use it; FREAD and
// FSEEK by name do not know of it. A change made to any file through the
// runtime drops what was read ahead. At its end the handle stands where the
// lines read so far end.
class ReadAhead {
public:
    explicit ReadAhead(int h);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    int handle() const { return h_; }
    long long pos();   // -1 for a bad handle
    long long size();  // the file's size
    // At most `amount` bytes from the position on, the position moved past
    // them; the text stays valid until the next call.
    std::string_view read(long amount);
    void seek(long long pos);
    void hand_back();  // the handle at the position; the next use starts from the handle again

private:
    void check();
    int h_;
    bool stale_ = true;
    bool eof_ = false;
    long long pos_ = -1, size_ = -1;
    long long start_ = 0;  // the file offset of buf_[0]
    std::string buf_;
    std::string block_;  // one read, kept for its room
    std::uint64_t changes_ = 0;
};

// Reads up to `lines` lines (each, or each piece of a longer line, at most
// `maxlen` bytes) and returns them joined, without their line ends; the file
// is left just after the last line end read.
std::string freadln(int h, int lines = 1, long maxlen = 80, std::string_view eol = kCrLf);
// Skips up to `lines` lines reading `block` bytes at a time; the number skipped.
long fskipln(int h, long lines = 1, std::string_view eol = kCrLf, long block = 128);
// Copies the rest of `src` from its position to `dst` at its position.
void fcpyfrompos(int src, int dst);

long long filetop(int h);
long long filebottom(int h);
long long filepos(int h);
// The size; the position stays where it was.
long long filesize(int h);

// -1 first missing, -2 second missing, 0 same size and time stamp,
// 1 first newer, 2 anything else.
int filecomp(std::string_view first, std::string_view second);
// Copies a file with its time stamp. With `skip_same`, files that filecomp()
// reports equal are not copied. The target is replaced only by a complete copy.
bool filecopy(std::string_view source, std::string_view target, bool skip_same = false);
bool fileappend(std::string_view source, std::string_view target);
bool filerename(std::string_view from, std::string_view to);
void filedelete(std::string_view name);
// The total size of the files below a folder, one progress window a level.
long long dirsize(const std::string& folder);
// Copies a folder tree (the mask applies to the top folder only), one
// progress window a level at `row`. False, with nothing done, when the
// target is the source or lies inside it.
bool dircopy(const std::string& source, const std::string& target, int row = 13, const std::string& mask = {});
// Distributes the lines of a file into the files named by its mark lines.
void postoffice(std::string_view name, std::string_view mark);

}  // namespace merva
