/*
 * Turns the proxy's command line into a ProxyOptions, or into one error message. ParseProxyOptions
 * walks the arguments once: general flags are written straight into the options, while impairment
 * flags go through a table of setters into one draft per direction. The loss model is settled
 * after the walk, because the flags that shape it may come in any order and contradict each other.
 * The number parsers accept a text as a whole or not at all and report failure as nullopt; their
 * callers turn that into a message naming the flag.
 */
#include "testing/netem_proxy/proxy_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace sorvetil::netem {

namespace {

// What the impairment flags of one direction said, before the loss model is settled.
struct ImpairmentDraft {
  ImpairmentSettings settings;
  // Unset differs from zero: --loss 0 still selects the Bernoulli model and still clashes with the
  // burst flags.
  std::optional<double> loss;
  bool any_gilbert_elliott = false;
  std::optional<double> burst_loss;
  std::optional<double> burst_length;
};

std::optional<double> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod sets errno on failure but does not clear it, so an old error would look like a new one.
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The end check refuses trailing text as in "5ms"; isfinite refuses "inf" and "nan", which
  // strtod itself accepts.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "0.25" or "25%".
std::optional<double> ParseProbability(const std::string& text) {
  bool percent = !text.empty() && text.back() == '%';
  std::optional<double> value = ParseNumber(percent ? text.substr(0, text.size() - 1) : text);
  if (!value) return std::nullopt;
  double probability = percent ? *value / 100.0 : *value;
  // Checked after the division, so "150%" and "1.5" fail alike while "100%" gives 1 and passes.
  if (probability < 0.0 || probability > 1.0) return std::nullopt;
  return probability;
}

std::optional<int64_t> ParseMillisecondsAsMicros(const std::string& text) {
  std::optional<double> ms = ParseNumber(text);
  // An hour is far beyond any test; the bound keeps the microsecond value in range.
  if (!ms || *ms < 0.0 || *ms > 3600.0 * 1000.0) return std::nullopt;
  // Rounds to the nearest microsecond: "35.5" becomes 35500 and "0.0004" becomes 0.
  return std::llround(*ms * 1000.0);
}

std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max) {
  // strtoull would take a sign and wrap "-1" to a huge value, and would skip leading blanks, so
  // the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // On overflow strtoull returns the largest value with errno set; without the errno test that
  // would pass when max is UINT64_MAX.
  if (errno != 0 || end != text.c_str() + text.size() || value > max) return std::nullopt;
  return value;
}

using ImpairmentSetter = std::function<bool(const std::string&, ImpairmentDraft*)>;

// Makes the setter for one chain probability, picked by the member pointer. The setter also marks
// the chain as asked for, since a flag may repeat a default value and the settings alone would not
// show that it was given.
ImpairmentSetter ChainProbability(double GilbertElliottSettings::*field) {
  return [field](const std::string& text, ImpairmentDraft* draft) {
    std::optional<double> p = ParseProbability(text);
    if (!p) return false;
    draft->settings.gilbert_elliott.*field = *p;
    draft->any_gilbert_elliott = true;
    return true;
  };
}

ImpairmentSetter Milliseconds(int64_t ImpairmentSettings::*field) {
  return [field](const std::string& text, ImpairmentDraft* draft) {
    std::optional<int64_t> us = ParseMillisecondsAsMicros(text);
    if (!us) return false;
    draft->settings.*field = *us;
    return true;
  };
}

// Makes a setter that stores the value in the draft, for FinishImpairment to judge with the
// others. The parser is a parameter because a burst length is a packet count such as 4, which
// ParseProbability would refuse.
ImpairmentSetter Remembered(std::optional<double> ImpairmentDraft::*field,
                            std::optional<double> (*parse)(const std::string&)) {
  return [field, parse](const std::string& text, ImpairmentDraft* draft) {
    draft->*field = parse(text);
    return (draft->*field).has_value();
  };
}

bool SetJitterDistribution(const std::string& text, ImpairmentDraft* draft) {
  if (text == "uniform") {
    draft->settings.jitter_distribution = JitterDistribution::kUniform;
  } else if (text == "normal") {
    draft->settings.jitter_distribution = JitterDistribution::kNormal;
  } else {
    return false;
  }
  return true;
}

bool SetReorderShare(const std::string& text, ImpairmentDraft* draft) {
  std::optional<double> p = ParseProbability(text);
  if (!p) return false;
  draft->settings.reorder_share = *p;
  return true;
}

// The names carry neither dashes nor direction prefix; ParseProxyOptions strips both before the
// lookup. The table is built on the first call and shared by later ones.
const std::map<std::string, ImpairmentSetter>& ImpairmentFlags() {
  static const std::map<std::string, ImpairmentSetter> flags = {
      {"loss", Remembered(&ImpairmentDraft::loss, &ParseProbability)},
      {"ge-p-gb", ChainProbability(&GilbertElliottSettings::p_good_to_bad)},
      {"ge-p-bg", ChainProbability(&GilbertElliottSettings::p_bad_to_good)},
      {"ge-loss-good", ChainProbability(&GilbertElliottSettings::loss_in_good)},
      {"ge-loss-bad", ChainProbability(&GilbertElliottSettings::loss_in_bad)},
      {"burst-loss", Remembered(&ImpairmentDraft::burst_loss, &ParseProbability)},
      {"burst-length", Remembered(&ImpairmentDraft::burst_length, &ParseNumber)},
      {"delay-ms", Milliseconds(&ImpairmentSettings::delay_us)},
      {"jitter-ms", Milliseconds(&ImpairmentSettings::jitter_us)},
      {"jitter-dist", &SetJitterDistribution},
      {"reorder", &SetReorderShare},
      {"reorder-delay-ms", Milliseconds(&ImpairmentSettings::reorder_delay_us)},
  };
  return flags;
}

// Settles the loss model of one direction from what its flags said.
bool FinishImpairment(Direction direction, ImpairmentDraft* draft, ImpairmentSettings* out,
                      std::string* error) {
  std::string where = std::string(" (") + DirectionName(direction) + ")";
  bool burst = draft->burst_loss || draft->burst_length;
  // Judged per direction, so --fwd-loss beside --rev-burst-loss and --rev-burst-length is no
  // conflict.
  if (draft->loss && (burst || draft->any_gilbert_elliott)) {
    *error = "--loss and a burst-loss model cannot both apply" + where;
    return false;
  }
  if (burst && draft->any_gilbert_elliott) {
    *error = "give either --burst-loss/--burst-length or the --ge-* probabilities" + where;
    return false;
  }
  ImpairmentSettings settings = draft->settings;
  if (draft->loss) {
    settings.loss_model = LossModel::kBernoulli;
    settings.loss_probability = *draft->loss;
  } else if (burst) {
    if (!draft->burst_loss || !draft->burst_length) {
      *error = "--burst-loss and --burst-length go together" + where;
      return false;
    }
    // A loss rate of 0.05 with a mean burst of 4 packets gives a bad-to-good probability of 1/4.
    // Some pairs are impossible: a mean burst of 1 means no two losses in a row, so a loss rate of
    // 0.9 cannot go with it.
    auto chain = GilbertElliottSettings::FromLossAndBurst(*draft->burst_loss,
                                                           *draft->burst_length);
    if (!chain) {
      *error = "no burst-loss chain has this loss rate and mean burst length" + where;
      return false;
    }
    settings.loss_model = LossModel::kGilbertElliott;
    settings.gilbert_elliott = *chain;
  } else if (draft->any_gilbert_elliott) {
    settings.loss_model = LossModel::kGilbertElliott;
  }
  std::string invalid = settings.Validate();
  if (!invalid.empty()) {
    *error = invalid + where;
    return false;
  }
  *out = settings;
  return true;
}

// Applies one general flag; false with `error` set when its value is bad, nullopt when the
// flag is not a general one.
std::optional<bool> ApplyGeneralFlag(const std::string& name, const std::string& value,
                                     ProxyOptions* options, std::string* error) {
  // The false it returns becomes a filled optional, which the caller must tell apart from nullopt:
  // the flag was recognised, but its value was refused.
  auto bad = [&] {
    *error = "bad value \"" + value + "\" for --" + name;
    return false;
  };
  if (name == "mode") {
    if (value == "udp") {
      options->mode = RelayMode::kUdp;
    } else if (value == "tcp") {
      options->mode = RelayMode::kFramedTcp;
    } else {
      return bad();
    }
  } else if (name == "listen-port" || name == "target-port") {
    // The bound makes the cast to 16 bits lossless. Zero passes here for both ports;
    // ParseProxyOptions later refuses it for the target.
    auto port = ParseUnsigned(value, 65535);
    if (!port) return bad();
    (name == "listen-port" ? options->listen_port : options->target_port) =
        static_cast<uint16_t>(*port);
  } else if (name == "seed") {
    auto seed = ParseUnsigned(value, UINT32_MAX);
    if (!seed) return bad();
    options->seed = static_cast<uint32_t>(*seed);
  } else if (name == "drop-log") {
    options->drop_log_path = value;
  } else if (name == "max-seconds") {
    auto seconds = ParseNumber(value);
    // The upper bound of one day also keeps the microsecond deadline in Relay::Run well within 64
    // bits.
    if (!seconds || *seconds <= 0.0 || *seconds > 86400.0) return bad();
    options->max_seconds = *seconds;
  } else if (name == "max-packets") {
    auto count = ParseUnsigned(value, UINT64_MAX);
    if (!count) return bad();
    options->max_packets = *count;
  } else {
    return std::nullopt;
  }
  return true;
}

// Names the flags without a value. The parser must know them before it looks for one, or --engine
// would swallow the argument after it.
bool IsSwitch(const std::string& name) { return name == "engine" || name == "help"; }

}  // namespace

std::optional<ProxyOptions> ParseProxyOptions(const std::vector<std::string>& args,
                                              std::string* error) {
  ProxyOptions options;
  ImpairmentDraft drafts[kDirectionCount];
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with position 0 tests the start of the string; a bare "--" is refused too.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument \"" + arg + "\"";
      return std::nullopt;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (size_t equals = name.find('='); equals != std::string::npos) {
      // Splits at the first equals sign, so a value may contain more of them, and "--drop-log="
      // gives an empty value, not a missing one. The value must be copied before resize cuts it
      // off the name.
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (IsSwitch(name)) {
      if (value) {
        *error = "--" + name + " takes no value";
        return std::nullopt;
      }
      (name == "engine" ? options.engine_rewrite : options.show_help) = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        *error = "--" + name + " needs a value";
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like, so "--target-port -1" reaches
      // ParseUnsigned and fails there.
      value = args[++i];
    }
    std::optional<bool> general = ApplyGeneralFlag(name, *value, &options, error);
    if (general) {
      if (!*general) return std::nullopt;
      continue;
    }
    bool directions[kDirectionCount] = {true, true};
    std::string base = name;
    if (name.rfind("fwd-", 0) == 0) {
      directions[DirectionIndex(Direction::kReverse)] = false;
      base = name.substr(4);
    } else if (name.rfind("rev-", 0) == 0) {
      directions[DirectionIndex(Direction::kForward)] = false;
      base = name.substr(4);
    }
    auto flag = ImpairmentFlags().find(base);
    // A prefixed general flag such as --fwd-mode ends up here as well, since general names are
    // matched with the prefix still on.
    if (flag == ImpairmentFlags().end()) {
      *error = "unknown flag --" + name;
      return std::nullopt;
    }
    for (int d = 0; d < kDirectionCount; ++d) {
      if (directions[d] && !flag->second(*value, &drafts[d])) {
        *error = "bad value \"" + *value + "\" for --" + name;
        return std::nullopt;
      }
    }
  }
  // Help skips the target and loss-model checks, but a bad flag beside it has already been refused
  // by the loop.
  if (options.show_help) return options;
  if (options.target_port == 0) {
    *error = "--target-port is required";
    return std::nullopt;
  }
  for (Direction direction : {Direction::kForward, Direction::kReverse}) {
    int d = DirectionIndex(direction);
    if (!FinishImpairment(direction, &drafts[d], &options.impairments[d], error))
      return std::nullopt;
  }
  return options;
}

// The text is a string literal, so the caller must not free it. The defaults in parentheses are
// typed in by hand and must follow those in ProxyOptions and ImpairmentSettings.
const char* ProxyUsage() {
  return "usage: netem_proxy --target-port PORT [flags]\n"
         "  --mode udp|tcp          relay datagrams, or framed-TCP control packets (udp)\n"
         "  --listen-port PORT      port on 127.0.0.1 to listen on; 0 = any (0)\n"
         "  --target-port PORT      port on 127.0.0.1 to forward to\n"
         "  --engine                rewrite 502->602, 503->603 forward and 603->503 back\n"
         "  --seed N                seed of the random decisions (1)\n"
         "  --drop-log PATH         file for the drop lines; - = standard error (-)\n"
         "  --max-seconds S         stop after S seconds (600)\n"
         "  --max-packets N         stop once N packets arrived and the held ones left (0: none)\n"
         "  --help                  this text\n"
         "impairment, for both directions or with a fwd-/rev- prefix for one:\n"
         "  --loss P                independent loss, P as 0.1 or 10%\n"
         "  --burst-loss L --burst-length B   burst loss: rate L, mean burst B packets\n"
         "  --ge-p-gb P --ge-p-bg P --ge-loss-good P --ge-loss-bad P   burst-loss chain\n"
         "  --delay-ms D            fixed delay (0)\n"
         "  --jitter-ms J           delay varies within +-J (0)\n"
         "  --jitter-dist uniform|normal   (uniform; normal has deviation J/2)\n"
         "  --reorder P             share of packets held back to arrive late (0)\n"
         "  --reorder-delay-ms X    how long they are held back on top of the delay (10)\n";
}

}  // namespace sorvetil::netem
