#include "service/content/profile_xml_document.h"

#include <sstream>

#include <boost/property_tree/xml_parser.hpp>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace content {

namespace {

// How deep elements nest, counted on the raw text: comments, CDATA sections, processing
// instructions and declarations are skipped, and a quoted attribute value cannot end a tag.
// Text the parser would refuse anyway may be counted loosely; a well-formed text is counted
// exactly.
int NestingDepth(base::StringPiece text) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  auto skip_past = [&](base::StringPiece end) {
    const size_t found = text.find(end, i);
    i = found == base::StringPiece::npos ? text.size() : found + end.size();
  };
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const base::StringPiece rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      skip_past("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skip_past("]]>");
    } else if (rest.starts_with("<?")) {
      skip_past("?>");
    } else if (rest.starts_with("<!")) {
      skip_past(">");
    } else if (rest.starts_with("</")) {
      --depth;
      skip_past(">");
    } else {
      // A start tag: find its end outside quoted values; "/>" closes it at once.
      char quote = '\0';
      size_t j = i + 1;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote)
            quote = '\0';
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool empty_element = j < text.size() && text[j - 1] == '/';
      if (!empty_element && ++depth > deepest)
        deepest = depth;
      i = j + 1;
    }
  }
  return deepest;
}

}  // namespace

bool ReadProfileFile(const base::FilePath& path, std::string* text) {
  if (!base::PathExists(path))
    return false;
  base::FileReadError error = base::FileReadError::kNone;
  if (base::ReadFileToStringWithMaxSize(path, text, kMaxProfileFileBytes, &error))
    return true;
  // A FIFO, a device or a folder in the file's place reads as no file: the defaults apply.
  LOG(WARNING) << path.BaseName().value() << " " << path.value() << " is "
               << base::FileReadErrorText(error) << ": it is not used";
  return false;
}

bool ParseProfileXml(base::StringPiece text, XmlTree* root) {
  if (NestingDepth(text) > kMaxProfileXmlNesting)
    return false;
  XmlTree document;
  try {
    std::istringstream in{std::string(text)};
    boost::property_tree::read_xml(in, document, boost::property_tree::xml_parser::no_comments);
  } catch (const boost::property_tree::ptree_error&) {
    return false;
  }
  auto found = document.get_child_optional("root");
  if (!found)
    return false;
  *root = std::move(*found);
  return true;
}

bool IsXmlMarkup(const std::string& name) { return name == "<xmlattr>" || name == "<xmlcomment>"; }

}  // namespace content
