// Outside judges of a statistics upload body: python3's form decoder must find exactly one
// field "params", its JSON must equal the expected object with the same kinds of values
// (1 is not 1.0), and jq's sorted compact form of it must reproduce the text as sent, byte for
// byte, but for two spellings of the same character: jq writes \u escapes in lower case, and
// it writes "<" and ">" where the kit's writer escapes them. Missing tools fail the judgement.
#ifndef SERVICE_CONTENT_TEST_REPORT_BODY_JUDGE_H_
#define SERVICE_CONTENT_TEST_REPORT_BODY_JUDGE_H_

#include <string>

#include "base/process/tool_output_for_testing.h"

namespace content {
namespace test {

// "OK", or what is wrong with `body`. `trailer` is what follows the JSON in the field.
inline std::string JudgeReportBody(const std::string& body, const std::string& expected_json,
                                   const std::string& trailer = std::string()) {
  static const char kHex[] = "0123456789abcdef";
  auto hex = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    return out;
  };
  const std::string program =
      "import json, re, subprocess, sys, urllib.parse\n"
      "expected = json.loads(bytes.fromhex('" + hex(expected_json) + "').decode())\n"
      "trailer = bytes.fromhex('" + hex(trailer) + "').decode()\n"
      "body = open(sys.argv[1], 'rb').read()\n"
      "try:\n"
      "    text = body.decode('ascii')\n"
      "except UnicodeDecodeError:\n"
      "    sys.exit(print('the body is not ASCII'))\n"
      "fields = urllib.parse.parse_qs(text, keep_blank_values=True, strict_parsing=True)\n"
      "if list(fields) != ['params'] or len(fields['params']) != 1:\n"
      "    sys.exit(print('fields: %r' % sorted(fields)))\n"
      "sent = fields['params'][0]\n"
      "if not sent.endswith(trailer) or sent[:len(sent) - len(trailer)].endswith('\\n'):\n"
      "    sys.exit(print('the field does not end as it should: %r' % sent[-8:]))\n"
      "sent = sent[:len(sent) - len(trailer)]\n"
      "got = json.loads(sent)\n"
      "if json.dumps(got, sort_keys=True) != json.dumps(expected, sort_keys=True):\n"
      "    sys.exit(print('object: %s\\nwanted: %s' % (json.dumps(got, sort_keys=True),\n"
      "                                              json.dumps(expected, sort_keys=True))))\n"
      "judged = subprocess.run(['jq', '-S', '-c', '-a', '.'], input=sent.encode(),\n"
      "                        capture_output=True, check=True).stdout.decode().rstrip('\\n')\n"
      "ours = sent.replace('\\\\u003C', '<').replace('\\\\u003E', '>')\n"
      "ours = re.sub(r'\\\\u([0-9A-F]{4})', lambda m: '\\\\u' + m.group(1).lower(), ours)\n"
      "if judged != ours:\n"
      "    sys.exit(print('jq: %s\\nours: %s' % (judged[:300], ours[:300])))\n"
      "print('OK', end='')\n";
  int status = -1;
  const std::string verdict = base::testing::RunPython(program, body, &status);
  if (status != 0) return "python3 or jq failed (exit " + std::to_string(status) + "): " + verdict;
  return verdict;
}

}  // namespace test
}  // namespace content

#endif  // SERVICE_CONTENT_TEST_REPORT_BODY_JUDGE_H_
