// ivl: the interval functions from the shell and on CSV files.
//
// Every command runs the module the way the host does: one reference host
// session for the whole process, the module loaded through it, and every
// evaluation a call through the function vector.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/commands.h"
#include "host/value_forms.h"

namespace cli {

using refhost::format_number;
using refhost::format_value;
using refhost::FORMAT_BUFFER;
using refhost::missing;
using refhost::parse_value;
using refhost::parsed_value;
using refhost::quoted;

namespace {

constexpr const char* HELP = R"(ivl - count and advance date and time intervals

Usage:
  ivl count INTERVAL START END [METHOD]
  ivl advance INTERVAL START N [ALIGNMENT [BASE]]
  ivl batch [--in FILE] [--out FILE]
  ivl apply IN.csv [-o OUT.csv] --add 'NAME=count(INTERVAL, START, END[, METHOD])'
                                --add 'NAME=advance(INTERVAL, START, N[, ALIGNMENT[, BASE]])' ...
  ivl version
  ivl help

Values: dates YYYY-MM-DD (day 0 is 1960-01-01), datetimes YYYY-MM-DDTHH:MM[:SS[.fff]]
(a blank may stand for the T), times HH:MM[:SS], plain numbers, and the missing
values ., .A to .Z and ._. Years run from 1582 to 20000.
METHOD is C (continuous) or D (discrete, the default); ALIGNMENT is B, M, E or S
(beginning, middle, end, same position), also written out (BEGIN, MIDDLE, END, SAMEDAY).

Options for every command:
  --option NAME=VALUE   set a host option
  --intervalds TEXT     the same as --option INTERVALDS=TEXT (custom intervals)
  --library NAME=DIR    assign a data set library to a folder (WORK is the current folder)
  --raw                 write plain host numbers instead of dates and times

batch reads one request per line and writes one answer per line:
  count,<interval>,<start>,<end>[,<method>]
  advance,<interval>,<start>,<n>[,<alignment>[,<base>]]
  -> <result>,<code>,<flagged>   or   error,<reason>

Exit status: 0 success; 1 the call failed (batch: a line was malformed);
2 the command could not run (bad command line or value, unreadable file).

Examples:
  ivl count MONTH 2015-01-31 2015-02-01            # 1 month boundary crossed
  ivl count MONTH 2015-01-31 2015-02-01 C          # 0 whole months elapsed
  ivl advance MONTH 2015-01-31 1 E                 # 2015-02-28
  ivl advance WEEKDAY17W 2024-05-03 1              # Friday -> Monday
  ivl advance DTHOUR '2024-05-03 10:30' 2 S        # 2024-05-03T12:30:00
  echo 'count,YEAR,2000-06-01,2024-06-01' | ivl batch
  ivl apply examples/orders.csv --add 'months=count("MONTH", ordered, shipped)'
)";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// NAME=VALUE -> (NAME, VALUE); false when there is no name.
bool split_pair(const std::string& text, std::string& name, std::string& value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Reads the whole command line. Options may stand anywhere; "--" ends them.
// A lone "-" or "-1" is an operand, not an option.
bool parse_command_line(int argc, char** argv, command_line& cmd, bool& help) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_end || arg == "-" || (arg[0] != '-') || (arg.size() > 1 && arg[1] != '-' && arg != "-o" && arg != "-h")) {
      cmd.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--raw") {
      cmd.raw = true;
      continue;
    }
    // Options with a value: --name VALUE or --name=VALUE.
    std::string name = arg, value;
    bool has_value = false;
    const size_t eq = arg.find('=');
    if (starts_with(arg, "--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    static const char* const WITH_VALUE[] = {"--option", "--intervalds", "--library", "--in",
                                              "--out",    "-o",           "--add"};
    bool known = false;
    for (const char* w : WITH_VALUE) known = known || name == w;
    if (!known) {
      std::fprintf(stderr, "ivl: unknown option %s (see ivl help)\n", arg.c_str());
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ivl: %s needs a value\n", name.c_str());
        return false;
      }
      value = argv[++i];
    }
    if (name == "--option") {
      std::string option, setting;
      if (!split_pair(value, option, setting)) {
        std::fprintf(stderr, "ivl: --option takes NAME=VALUE, not %s\n", quoted(value).c_str());
        return false;
      }
      cmd.host.options.emplace_back(upper(option), setting);
    } else if (name == "--intervalds") {
      cmd.host.options.emplace_back("INTERVALDS", value);
    } else if (name == "--library") {
      std::string library, folder;
      if (!split_pair(value, library, folder) || folder.empty()) {
        std::fprintf(stderr, "ivl: --library takes NAME=DIR, not %s\n", quoted(value).c_str());
        return false;
      }
      cmd.host.libraries.emplace_back(library, folder);
    } else if (name == "--in") {
      cmd.in_path = value;
    } else if (name == "--out" || name == "-o") {
      cmd.out_path = value;
    } else {
      cmd.adds.push_back(value);
    }
  }
  return true;
}

// count and advance on the command line.
int run_single(evaluator& ev, const command_line& cmd, const function_info& f) {
  const int count = static_cast<int>(cmd.positional.size()) - 1;
  if (count < f.min_args || count > f.max_args) {
    std::fprintf(stderr, "ivl %s: takes %d to %d arguments, got %d (see ivl help)\n", f.name,
                 f.min_args, f.max_args, count);
    return EXIT_USAGE;
  }
  ivl_kind start_form = IVL_KIND_NUMBER;
  for (int i = 1; i <= count; ++i) {
    const std::string& arg = cmd.positional[static_cast<size_t>(i)];
    if (f.types[i - 1] == argument_type::text) {
      if (!ev.text(i, arg)) {
        std::fprintf(stderr, "ivl %s: the %s is longer than 65535 bytes\n", f.name, f.argument_names[i - 1]);
        return EXIT_USAGE;
      }
      continue;
    }
    parsed_value v;
    const char* why = nullptr;
    if (!parse_value(arg, v, &why)) {
      std::fprintf(stderr, "ivl %s: the %s %s is not valid: %s\n", f.name, f.argument_names[i - 1],
                   quoted(arg).c_str(), why);
      return EXIT_USAGE;
    }
    ev.number(i, v.value);
    if (i == 2) start_form = v.kind;
  }
  const call_result r = ev.call(f.id, count);
  if (r.code != 0) {
    std::puts(".");
    std::fprintf(stderr, "ivl %s: failed with result code %d (%s)", f.name, r.code,
                 result_code_name(r.code));
    if (r.flagged > 0)
      std::fprintf(stderr, "; flagged argument %d, the %s %s", r.flagged, f.argument_names[r.flagged - 1],
                   quoted(cmd.positional[static_cast<size_t>(r.flagged)]).c_str());
    std::fputc('\n', stderr);
    return EXIT_FAILED;
  }
  char buf[FORMAT_BUFFER + 1];
  const ivl_kind form = cmd.raw || f.id == function_id::count ? IVL_KIND_NUMBER : start_form;
  const size_t n = format_value(r.value, form, buf);
  buf[n] = '\0';
  std::puts(buf);
  return EXIT_OK;
}

// A text of the version record, or "" for a null word.
std::string version_text(uintptr_t word) {
  if (word == 0) return "";
  const char* text = reinterpret_cast<const char*>(word);
  std::string s(text, strnlen(text, 256));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int run_version(evaluator& ev) {
  std::vector<uintptr_t> w;
  if (!ev.version(w)) {
    std::fprintf(stderr, "ivl version: the module gave no version record\n");
    return EXIT_FAILED;
  }
  const time_t built = static_cast<time_t>(static_cast<uint32_t>(w[3]));
  char when[32] = "";
  if (built != 0) {
    tm t{};
    gmtime_r(&built, &t);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
  }
  std::printf("release      %s\n", version_text(w[0]).c_str());
  std::printf("built        %s%s%s\n", when, *when ? " at " : "", version_text(w[1]).c_str());
  std::printf("platform     %s\n", version_text(w[15]).c_str());
  std::printf("%-12s %s\n", version_text(w[4]).c_str(), version_text(w[5]).c_str());
  std::printf("%-12s %s\n", version_text(w[6]).c_str(), version_text(w[7]).c_str());
  std::printf("%-12s %s\n", version_text(w[9]).c_str(), version_text(w[13]).c_str());
  std::printf("hotfix       %s\n", version_text(w[12]).c_str());
  std::printf("description  %s\n", version_text(w[14]).c_str());
  return EXIT_OK;
}

int run(int argc, char** argv) {
  command_line cmd;
  bool help = false;
  if (!parse_command_line(argc, argv, cmd, help)) return EXIT_USAGE;
  if (help || (!cmd.positional.empty() && cmd.positional[0] == "help")) {
    std::fputs(HELP, stdout);
    return EXIT_OK;
  }
  if (cmd.positional.empty()) {
    std::fputs(HELP, stderr);
    return EXIT_USAGE;
  }
  const std::string& command = cmd.positional[0];
  const function_info* single = find_function(command);
  if (single == nullptr && command != "batch" && command != "apply" && command != "version") {
    std::fprintf(stderr, "ivl: unknown command %s (count, advance, batch, apply, version, help)\n",
                 quoted(command).c_str());
    return EXIT_USAGE;
  }
  if ((command == "batch" || command == "version") && cmd.positional.size() > 1) {
    std::fprintf(stderr, "ivl %s: unexpected operand %s\n", command.c_str(),
                 quoted(cmd.positional[1]).c_str());
    return EXIT_USAGE;
  }
  if (command != "batch" && (!cmd.in_path.empty() || (command != "apply" && !cmd.out_path.empty()))) {
    std::fprintf(stderr, "ivl %s: --in and --out belong to batch (apply takes -o)\n", command.c_str());
    return EXIT_USAGE;
  }
  if (command != "apply" && !cmd.adds.empty()) {
    std::fprintf(stderr, "ivl %s: --add belongs to apply\n", command.c_str());
    return EXIT_USAGE;
  }
  evaluator ev;
  std::string error;
  if (!ev.start(cmd.host, error)) {
    std::fprintf(stderr, "ivl: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (single != nullptr) return run_single(ev, cmd, *single);
  if (command == "batch") return run_batch(ev, cmd);
  if (command == "apply") return run_apply(ev, cmd);
  return run_version(ev);
}

}  // namespace

}  // namespace cli

int main(int argc, char** argv) {
  const int status = cli::run(argc, argv);
  if (std::fflush(stdout) != 0 && status == cli::EXIT_OK) return cli::EXIT_USAGE;
  return status;
}
