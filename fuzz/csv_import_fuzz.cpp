// Feeds arbitrary bytes to the CSV import (parseCsv, in both encodings) and each of their
// lines to splitCsvLine. Neither may crash or hang, and the import must keep its promises:
// every record kept names an existing regular file by an absolute path, no two name the
// same entry; a line's fields quoted as the export quotes them split into the same fields;
// and a list imported, exported and imported again exports the same bytes.
//
// The paths a line can name lie in one scratch folder, /tmp/quenrix_csv_fuzz (the seeds
// of corpus/csv_import_fuzz/ name its files): regular files with awkward names, a folder,
// a link to a file and one to the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tovy/TovUtf8.h"
#include "view/QXColumns.h"
#include "view/QXCsv.h"

namespace {

using quenrix::QXCsvEncoding;

void fail(const char* what) {
    std::fprintf(stderr, "csv_import_fuzz: %s\n", what);
    std::abort();
}

const std::string kFolder = "/tmp/quenrix_csv_fuzz";

void makeFile(const std::string& name, const char* bytes) {
    const std::string path = kFolder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot make a scratch file");
    const std::string_view text(bytes);
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) fail("cannot write");
    ::close(fd);
}

// The export's quoting: `"` and `\` escaped by a backslash inside double quotes.
std::wstring quoted(std::wstring_view text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') out.push_back(L'\\');
        out.push_back(c);
    }
    return out + L"\"";
}

void checkRecords(const quenrix::QXCsvImportResult& result) {
    std::set<std::pair<uint64_t, uint64_t>> entries;
    for (const quenrix::QXFileInfoPtr& file : result.records) {
        const std::string& path = file->nativePath();
        if (path.empty() || path[0] != '/') fail("a record without an absolute path");
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("a record that names no regular file");
        // Hard links are distinct entries; the scratch folder has none.
        if (!entries.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second)
            fail("two records naming one entry");
    }
}

std::string exported(const quenrix::QXFileList& files) {
    quenrix::QXCsvExportSettings settings = quenrix::QXCsvExportSettings::defaults();
    settings.rows = 2;
    // The export reads the files' metadata on first need, which may set their access
    // time: that column is left out, and so are those the import does not read back
    // (codec, video, thumbnail).
    std::erase_if(settings.columns, [](int32_t type) {
        return type == quenrix::kColAccessTime || type == quenrix::kColCodec ||
               (type >= quenrix::kColVideoWidth && type <= quenrix::kColThumbnail);
    });
    std::string bytes;
    // A path with a line break cannot be exported; nothing to compare then.
    if (!quenrix::formatCsv(files, settings, bytes).ok) return {};
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::mkdir(kFolder.c_str(), 0700);
    ::mkdir((kFolder + "/dir").c_str(), 0700);
    makeFile("a.txt", "a");
    makeFile("b c.jpg", "bb");
    makeFile("\xE6\x97\xA5\xE6\x9C\xAC.txt", "ccc");  // 日本.txt
    makeFile("q\"uote\\back,comma", "dddd");
    makeFile("dir/d.txt", "eeeee");
    ::symlink("a.txt", (kFolder + "/link").c_str());
    ::symlink("dir", (kFolder + "/dirlink").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (QXCsvEncoding encoding : {QXCsvEncoding::kUtf8, QXCsvEncoding::kSjis}) {
        const quenrix::QXCsvImportResult first = quenrix::parseCsv(bytes, encoding);
        checkRecords(first);
        if (encoding != QXCsvEncoding::kUtf8 || first.records.empty()) continue;
        const std::string once = exported(first.records);
        if (once.empty()) continue;
        const quenrix::QXCsvImportResult second = quenrix::parseCsv(once, encoding);
        if (second.records.size() != first.records.size()) fail("records lost in a round");
        const std::string twice = exported(second.records);
        if (twice != once) {
            std::fprintf(stderr, "first export:\n%s\nsecond export:\n%s\n", once.c_str(),
                         twice.c_str());
            fail("export of the import not stable");
        }
    }

    // Every line, split and quoted back, splits into the same fields.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\r' && data[i] != '\n') continue;
        const std::wstring line = tovy::fromUtf8(bytes.substr(start, i - start));
        start = i + 1;
        const std::vector<std::wstring> fields = quenrix::splitCsvLine(line);
        std::wstring joined;
        for (const std::wstring& field : fields) joined += quoted(field) + L",";
        if (quenrix::splitCsvLine(joined) != fields) fail("quoted fields split differently");
    }
    return 0;
}
