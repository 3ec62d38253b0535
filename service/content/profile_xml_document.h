// The XML files beside the program (profile.xml, hds.xml, logo.xml): read as UTF-8 text and
// parsed with boost's property-tree reader; a key is the text of a child element, and paths
// use "." as separator. A file larger than any real profile, or nesting deeper than any real
// profile does, counts as malformed: the recursive parser would otherwise run out of stack.
#ifndef SERVICE_CONTENT_PROFILE_XML_DOCUMENT_H_
#define SERVICE_CONTENT_PROFILE_XML_DOCUMENT_H_

#include <cstddef>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace content {

using XmlTree = boost::property_tree::ptree;

inline constexpr size_t kMaxProfileFileBytes = 1 << 20;
inline constexpr int kMaxProfileXmlNesting = 64;

// The file's text; false when it does not exist, cannot be read, is not a regular file or is
// larger than kMaxProfileFileBytes (all but the first logged).
bool ReadProfileFile(const base::FilePath& path, std::string* text);

// The element "root" of the text; false when the text is not well-formed, nests deeper than
// kMaxProfileXmlNesting or has no "root".
bool ParseProfileXml(base::StringPiece text, XmlTree* root);

// True for the entries the reader adds for attributes and comments, which are not child
// elements.
bool IsXmlMarkup(const std::string& name);

}  // namespace content

#endif  // SERVICE_CONTENT_PROFILE_XML_DOCUMENT_H_
