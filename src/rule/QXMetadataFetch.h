// The metadata holders of a record, read on first need: the Exif values of a JPEG, the
// tags of an audio file through the tag module, the properties of a video. The metadata
// rules fetch through these, and so does the result list's column reader (on a record of
// its own, view/QXColumnMetadata.h), so each file is read at most once per kind and
// record (a holder that is present was read, successfully or not; its ready flag says
// which).
//
// Same thread rules as the record: during a search only the search worker calls these
// on the search's records; the column reader's worker only on its own records.
#pragma once

#include <string>
#include <string_view>

#include "core/QXFileInfo.h"
#include "core/QXMetadata.h"

namespace quenrix {

// The record's Exif holder, reading the file when the record has none.
const QXExifHolder& fetchExif(QXFileInfo& file);
// The record's tag holder, reading the file through the tag module when the record has
// none. Without a loaded module (or when it gives no reader) the holder stays not ready
// and "ITagLib インターフェイスの取得に失敗しました" is logged; a file the module cannot
// open logs "TagLib: ファイルを開けませんでした. [<path>]".
const QXId3Holder& fetchId3(QXFileInfo& file);
// The record's video holder, reading the file when the record has none.
const QXVideoHolder& fetchVideo(QXFileInfo& file);

// Whether the name ends in the extension of an audio format the tag module reads (mp3,
// flac, ogg, m4a, wav, …; without regard to case). The result list's columns and the
// export try the module on no other file, so a folder of pictures costs no log line per
// file.
bool isAudioFileName(std::string_view nativePath);

// Called with the path of every file whose metadata is read from now on, on the thread
// that reads it; none when null. For tests that check which thread reads files; set it
// while no reader runs.
using QXMetadataReadHook = void (*)(const std::string& nativePath);
void setMetadataReadHook(QXMetadataReadHook hook);

}  // namespace quenrix
