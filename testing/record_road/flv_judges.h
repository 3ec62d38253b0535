// What outside tools say of an FLV file: flvmeta's view of its tags and metadata and its
// check. Header-only; the tools' absence is the caller's failure.
#ifndef TESTING_RECORD_ROAD_FLV_JUDGES_H_
#define TESTING_RECORD_ROAD_FLV_JUDGES_H_

#include <memory>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/json/values.h"
#include "testing/media_tools/outside_tool.h"

namespace sorvetil::record_road {

// One tag as flvmeta lists it.
struct FlvmetaTag {
  std::string type;  // "scriptData", "video", "audio".
  double timestamp = -1;
  double data_size = -1;
  double offset = -1;
  std::string frame_type;   // Video: "seekable frame" for a key picture.
  std::string packet_type;  // "AVC sequence header", "AVC NALU", "AAC sequence header", ...
  std::string audio_layout;  // Audio: "stereo" or "mono".
};

inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Standard output of a command, bounded to two minutes.
inline std::string RunBounded(const std::string& command, int* status = nullptr) {
  return media_tools::RunCapture("timeout 120 " + command, status);
}

// flvmeta --full-dump; empty when it could not read the file.
inline std::vector<FlvmetaTag> FlvmetaTags(const std::string& path) {
  std::vector<FlvmetaTag> tags;
  std::unique_ptr<base::Value> root =
      base::JSONReader::Read(RunBounded("flvmeta --full-dump --json " + Quoted(path)));
  const base::DictionaryValue* dump = nullptr;
  const base::ListValue* list = nullptr;
  if (!root || !root->GetAsDictionary(&dump) || !dump->GetList("tags", &list))
    return tags;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    const base::DictionaryValue* entry = nullptr;
    if (!list->GetDictionary(i, &entry))
      continue;
    FlvmetaTag tag;
    entry->GetString("type", &tag.type);
    entry->GetDouble("timestamp", &tag.timestamp);
    entry->GetDouble("dataSize", &tag.data_size);
    entry->GetDouble("offset", &tag.offset);
    entry->GetString("videoData.frameType", &tag.frame_type);
    if (!entry->GetString("videoData.AVCData.packetType", &tag.packet_type))
      entry->GetString("audioData.AACData.packetType", &tag.packet_type);
    entry->GetString("audioData.type", &tag.audio_layout);
    tags.push_back(tag);
  }
  return tags;
}

// The JSON object a command prints; null when it prints none.
inline std::unique_ptr<base::DictionaryValue> JsonObjectOf(const std::string& command) {
  std::unique_ptr<base::Value> root = base::JSONReader::Read(RunBounded(command));
  base::DictionaryValue* dictionary = nullptr;
  if (!root || !root->GetAsDictionary(&dictionary))
    return nullptr;
  root.release();
  return std::unique_ptr<base::DictionaryValue>(dictionary);
}

// The onMetaData entries as flvmeta reads them; null when it found none.
inline std::unique_ptr<base::DictionaryValue> FlvmetaMetadata(const std::string& path) {
  return JsonObjectOf("flvmeta --dump --json " + Quoted(path));
}

// flvmeta --check at error level: its report, and whether it found no error.
inline bool FlvmetaFindsNoError(const std::string& path, std::string* report) {
  int status = -1;
  *report = RunBounded("flvmeta --check --level=error " + Quoted(path) + " 2>&1", &status);
  return status == 0 && report->find("0 error(s)") != std::string::npos;
}

}  // namespace sorvetil::record_road

#endif  // TESTING_RECORD_ROAD_FLV_JUDGES_H_
