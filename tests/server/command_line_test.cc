// Runs the real vxlserver binary over its command-line errors and checks
// exact standard-error texts, the usage text and the exit status.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"

namespace server_command_line_test {

namespace {

using vxltest::RunProcess;

const char kUsageBody[] =
    "Options:\n"
    " -h, --help                Print this message and exit\n"
    " -v, --verbose             Verbose mode\n"
    " -H V, --heapSize=V        Set heap size (in MB) to V\n"
    " -N V, --nwHeapSize=V      Set network heap size (in MB) to V\n"
    " -c C, --cores=C           Use C cores\n"
    " -n N, --node=N            The node id\n"
    " -p P, --port=P            The port for cluster management communication\n"
    " -P P, --rqport=P          The port for data transfer\n"
    " --ifname=N                Name of the network interface\n"
    " -j JSON_DIR_PATH\n"
    " --traceDir=JSON_DIR_PATH\n"
    "                           Directory for JSON files and log\n"
    "                           files. The directory must exist.\n"
    " -q COMPONENT_NAME|SEVERITY|TARGET_FILE, \n"
    " --logverbosity=COMPONENT_NAME|SEVERITY|TARGET_FILE,\n"
    " -l LOG_FILE_PATH,\n"
    " --log_output_file=LOG_FILE_PATH\n"
    "                           Path of log file\n"
    " -t TRACE_FILE_PATH, \n"
    " --trace_file=TRACE_FILE_PATH\n"
    "                           Path of trace file\n"
    " -F TRACE_FORMAT\n"
    " --traceFormat=TRACE_FORMAT\n"
    "                           Trace JSON format, can be either\n"
    "                           PRETTY (default), or TPX.\n"
    " -b ROTATION_SIZE,  \n"
    " --logRotationSize=ROTATION_SIZE\n"
    "                           size in megabytes of the\n"
    "                           file after which it has to be\n"
    "                           rotated\n"
    " -d ROTATION_PERIOD,  \n"
    " --logRotationTime=ROTATION_PERIOD\n"
    "                           time period in minutes after\n"
    "                           which file has to be rotated.\n"
    " -g                        Bind threads to cores\n"
    "                           (values 0 or 1)\n"
    " -u                        List of physical cores \n"
    "                           to bind to given\n"
    "                           as comma separated list.\n"
    "                           It has to be\n"
    "                           number of worker cores + 3.\n"
    " -a ANALYTICS_CLUSTER_ID\n"
    " --analyticsClusterId=ANALYTICS_CLUSTER_ID\n"
    "                           TPX analytics cluster ID.\n"
    " -f LOG_FORMAT\n"
    " --logFormat=LOG_FORMAT\n"
    "                           Logging format, can be either\n"
    "                           PLAIN (default), or TPX.\n"
    " -w SECONDS\n"
    " --nwInputWait=SECONDS\n"
    "                           seconds a query waits for rows\n"
    "                           from other nodes with none\n"
    "                           arriving before it ends with an\n"
    "                           error (default 60, 0: no bound).\n"
    " -S SECONDS\n"
    " --hostStallWait=SECONDS\n"
    "                           seconds a host's answer connection\n"
    "                           may take nothing before it is\n"
    "                           reset (default 10, 1 to 3600).\n"
    " -L SECONDS\n"
    " --loadIdleWait=SECONDS\n"
    "                           seconds a load may hear nothing\n"
    "                           from its host before it is given\n"
    "                           up (default 600, 0: no bound).\n";

std::string Usage() {
  return std::string("Usage: ") + VXL_SERVER_BINARY + " [options]\n" + kUsageBody;
}

struct RefusedCase {
  const char *name;
  std::vector<std::string> args;
  std::string message;  // exact standard error before the usage text
  bool with_usage;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusedCase &c, std::ostream *os) {
  *os << c.name;
}

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, PrintsExactErrorAndExitsOne) {
  const RefusedCase &c = GetParam();
  vxltest::ProcessResult r = RunProcess(VXL_SERVER_BINARY, c.args);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, c.message + (c.with_usage ? Usage() : std::string()));
  // The banner comes first, on standard output, before any parsing.
  EXPECT_EQ(r.out.rfind(std::string(VXL_SERVER_BINARY) + "  Ver ", 0), 0u) << r.out;
}

const std::string kNotValid = "Error: Not a valid unsigned long integer\n";
const std::string kTrailing = "Error: not a valid unsigned long integer\n";
const std::string kCores =
    "Missing or Invalid num cores (--cores option)\nValid range of values: 1 to 256\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refused,
    testing::Values(
        RefusedCase{"help_long", {"--help"}, "", true}, RefusedCase{"help_short", {"-h"}, "", true},
        RefusedCase{"r_option", {"-n", "1", "-c", "1", "-r", "x"}, "", true},
        RefusedCase{"no_node", {"-c", "1"}, "Missing node ID (--node option)\n", true},
        RefusedCase{"node_missing_mark",
                    {"-n", "4294967295", "-c", "1"},
                    "Missing node ID (--node option)\n",
                    true},
        RefusedCase{"node_over_ub4",
                    {"-n", "4294967296", "-c", "1"},
                    "Error: unsigned integer overflow\n",
                    true},
        RefusedCase{"node_over_16_bits",
                    {"-n", "65536", "-c", "1"},
                    "Invalid node ID (--node option)\nValid range of values: 0 to 65534\n",
                    true},
        // The logical-id table's mark of an unknown node: such a node would join and then
        // refuse every query of the cluster.
        RefusedCase{"node_unknown_mark",
                    {"-n", "65535", "-c", "1"},
                    "Invalid node ID (--node option)\nValid range of values: 0 to 65534\n",
                    true},
        RefusedCase{"no_cores", {"-n", "1"}, kCores, true},
        RefusedCase{"zero_cores", {"-n", "1", "-c", "0"}, kCores, true},
        RefusedCase{"too_many_cores", {"-n", "1", "-c", "257"}, kCores, true},
        RefusedCase{"port_1023",
                    {"-n", "1", "-c", "1", "-p", "1023"},
                    "Port can not be less than 1024\n",
                    false},
        RefusedCase{"port_overflow",
                    {"-n", "1", "-c", "1", "-p", "65536"},
                    "Error: unsigned short overflow\n",
                    true},
        RefusedCase{"data_port_overflow",
                    {"-n", "1", "-c", "1", "-P", "70000"},
                    "Error: unsigned short overflow\n",
                    true},
        RefusedCase{"heap_plus", {"-n", "1", "-c", "1", "-H", "+5"}, kNotValid, true},
        RefusedCase{"heap_minus", {"-n", "1", "-c", "1", "-H", "-5"}, kNotValid, true},
        RefusedCase{"heap_empty", {"-n", "1", "-c", "1", "--heapSize="}, kNotValid, true},
        RefusedCase{"heap_letter", {"-n", "1", "-c", "1", "-H", "12x"}, kTrailing, true},
        RefusedCase{"heap_overflow",
                    {"-n", "1", "-c", "1", "-N", "18446744073709551616"},
                    "Error: unsigned long integer overflow\n",
                    true},
        // 2^44 MiB is 2^64 bytes: it would wrap to 0 and start the node on the built-in heap.
        RefusedCase{"heap_bytes_wrap",
                    {"-n", "1", "-c", "1", "-H", "17592186044416"},
                    "Error: size in MB does not fit 64 bits in bytes\n",
                    true},
        RefusedCase{"network_heap_bytes_wrap",
                    {"-n", "1", "-c", "1", "--nwHeapSize=17592186044417"},
                    "Error: size in MB does not fit 64 bits in bytes\n",
                    true},
        // 2^32 + 12 would bind to core 12; -1 would become core 4294967295.
        RefusedCase{"core_id_past_32_bits",
                    {"-n", "1", "-c", "1", "-g", "-u", "0,1,2,4294967308"},
                    "Error: core id '4294967308' is not an unsigned integer\n",
                    true},
        RefusedCase{"core_id_negative",
                    {"-n", "1", "-c", "1", "-u", "-1,0"},
                    "Error: core id '-1' is not an unsigned integer\n",
                    true},
        // -g takes no value: "-g 0" would bind all the same.
        RefusedCase{"value_after_flag",
                    {"-n", "1", "-c", "1", "-g", "0", "-u", "0,1,2,3"},
                    "Unexpected argument '0'\n",
                    true},
        RefusedCase{
            "stray_word_last", {"-n", "1", "-c", "4", "8"}, "Unexpected argument '8'\n", true},
        RefusedCase{"rotation_letter", {"-n", "1", "-c", "1", "-b", "1M"}, kTrailing, true},
        RefusedCase{"timer_overflow",
                    {"-n", "1", "-c", "1", "-s", "99999999999"},
                    "Error: unsigned integer overflow\n",
                    true},
        RefusedCase{"input_wait_letter", {"-n", "1", "-c", "1", "-w", "5s"}, kTrailing, true},
        RefusedCase{"input_wait_overflow",
                    {"-n", "1", "-c", "1", "--nwInputWait=4294967296"},
                    "Error: unsigned integer overflow\n",
                    true},
        RefusedCase{"stall_wait_zero",
                    {"-n", "1", "-c", "1", "-S", "0"},
                    "Error: --hostStallWait takes 1 to 3600 seconds\n",
                    true},
        RefusedCase{"stall_wait_above_an_hour",
                    {"-n", "1", "-c", "1", "--hostStallWait=3601"},
                    "Error: --hostStallWait takes 1 to 3600 seconds\n",
                    true},
        RefusedCase{"input_wait_negative", {"-n", "1", "-c", "1", "-w", "-1"}, kNotValid, true},
        RefusedCase{"input_wait_empty", {"-n", "1", "-c", "1", "--nwInputWait="}, kNotValid, true},
        RefusedCase{"stall_wait_letter", {"-n", "1", "-c", "1", "-S", "ten"}, kNotValid, true},
        RefusedCase{"stall_wait_overflow",
                    {"-n", "1", "-c", "1", "-S", "4294967297"},
                    "Error: unsigned integer overflow\n",
                    true},
        RefusedCase{"load_idle_wait_letter", {"-n", "1", "-c", "1", "-L", "10m"}, kTrailing, true},
        RefusedCase{"load_idle_wait_negative", {"-n", "1", "-c", "1", "-L", "-5"}, kNotValid, true},
        RefusedCase{"load_idle_wait_overflow",
                    {"-n", "1", "-c", "1", "--loadIdleWait=4294967296"},
                    "Error: unsigned integer overflow\n",
                    true},
        RefusedCase{"log_no_dot",
                    {"-n", "1", "-c", "1", "-l", "nodot"},
                    "Specified log file 'nodot' name has no suffix.\n",
                    false},
        RefusedCase{"log_ends_in_dot",
                    {"-n", "1", "-c", "1", "-l", "x."},
                    "Specified log file 'x.' name has no suffix.\n",
                    false},
        RefusedCase{"trace_format_lower",
                    {"-n", "1", "-c", "1", "-F", "tpx"},
                    "Unknown trace format style 'tpx'.\n",
                    false},
        RefusedCase{"log_format_lower",
                    {"-n", "1", "-c", "1", "-f", "plain"},
                    "Unknown log format style 'plain'.\n",
                    false},
        RefusedCase{"bind_without_list",
                    {"-n", "1", "-c", "1", "-g"},
                    "Core binding flag = 1\nMissing the core id list\n",
                    false},
        RefusedCase{"trace_dir_and_file",
                    {"-n", "1", "-c", "1", "-j", "/tmp", "-t", "/tmp/t.json"},
                    "Conflicting configuration for json tracing\n",
                    false},
        RefusedCase{"dev_null_and_file",
                    {"-n", "1", "-c", "1", "-j", "/dev/null", "-t", "/tmp/t.json"},
                    "Conflicting configuration for json tracing\n",
                    false},
        RefusedCase{
            "verbosity_too_long",
            {"-n", "1", "-c", "1", "-q", std::string(1000, 'x'), "-q", std::string(23, 'y')},
            "Log verbosity list is longer than 1023 characters\n",
            false}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// A pinned thread on a processor the machine lacks would fail the start-up with no word of
// which id is wrong. The unused middle entry of a longer list is not looked at.
TEST(CommandLine, CoreIdsBeyondTheMachineAreNamed) {
  const long conf = sysconf(_SC_NPROCESSORS_CONF);
  ASSERT_GT(conf, 0);
  const unsigned limit = conf < 1024 ? static_cast<unsigned>(conf) : 1024u;
  const std::string past = std::to_string(limit);
  // Pins to a processor this test may use.
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
  unsigned first = 0;
  while (first < limit && !CPU_ISSET(first, &own)) ++first;
  ASSERT_LT(first, limit);
  const std::string c = std::to_string(first);
  const std::string expected = "Core id " + past + " is not a processor of this machine (0 to " +
                               std::to_string(limit - 1) + ")\n";
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"-n", "1", "-c", "1", "-g", "-u", past + "," + c + "," + c + "," + c},  // a worker's
           {"-n", "1", "-c", "1", "-g", "-u", c + "," + c + "," + c + "," + past},  // control
           {"-n", "1", "-c", "1", "-g", "-u", c + "," + c + "," + past + "," + c},  // timer
       }) {
    vxltest::ProcessResult r = RunProcess(VXL_SERVER_BINARY, args);
    ASSERT_FALSE(r.timed_out) << args[6];
    EXPECT_EQ(r.exit_status, 1) << args[6];
    EXPECT_EQ(r.err, expected) << args[6];
  }
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY,
      {"-n", "1", "-c", "1", "-g", "-u", c + "," + past + "," + c + "," + c + "," + c}, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A verbosity triple lacking its severity or target fails the logging; the refusal must be
// told, also when the triples before it enabled nothing that would carry it.
TEST(CommandLine, IncompleteVerbosityTripleIsTold) {
  for (const char *list : {"MAIN|ERROR", "MAIN", "MAIN|WARN|x,HA|ERROR"}) {
    vxltest::ProcessResult r = RunProcess(VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-q", list});
    ASSERT_FALSE(r.timed_out) << list;
    EXPECT_EQ(r.exit_status, 1) << list;
    EXPECT_NE(r.err.find("Invalid verbosity parameter passed to initialize logging"),
              std::string::npos)
        << list << "\n"
        << r.err;
    EXPECT_NE(r.err.find("Failed to initialize the logging"), std::string::npos) << list;
  }
}

TEST(CommandLine, UnknownOptionShowsParserDiagnosticThenUsage) {
  vxltest::ProcessResult r = RunProcess(VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "--bogus"});
  EXPECT_EQ(r.exit_status, 1);
  std::string diag = std::string(VXL_SERVER_BINARY) + ": unrecognized option '--bogus'\n";
  EXPECT_EQ(r.err, diag + Usage());
}

struct AcceptedCase {
  const char *name;
  std::vector<std::string> args;
  int cores = 1;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AcceptedCase &c, std::ostream *os) {
  *os << c.name;
}

class Accepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, ExitsZero) {
  vxltest::TempDir dir;
  std::vector<std::string> args = GetParam().args;
  for (std::string &a : args) {
    if (a.rfind("TMP/", 0) == 0) a = dir.File(a.substr(4));
  }
  // An accepted command line starts a node, which runs until it is stopped.
  vxltest::ProcessResult r = vxltest::RunAndStop(VXL_SERVER_BINARY, args, GetParam().cores + 2);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A long interface name is cut to 15 characters; a node whose interface does
// not exist cannot serve and says which name it looked for.
TEST(CommandLine, LongInterfaceNameIsCutAndAMissingInterfaceStopsTheNode) {
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-e", "averyveryverylongname0"}, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("Could not get address of interface averyveryverylo\n"), std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Accepted,
    testing::Values(
        AcceptedCase{"port_1024", {"-n", "1", "-c", "1", "-p", "1024"}},
        AcceptedCase{"cores_256", {"-n", "0", "-c", "256"}, 256},
        AcceptedCase{"node_65534", {"-n", "65534", "-c", "1"}},
        AcceptedCase{"long_options", {"--node=3", "--cores=2", "--port=5000", "--rqport=0"}, 2},
        AcceptedCase{"several_dots", {"-n", "1", "-c", "1", "-l", "TMP/node.v1.log"}},
        AcceptedCase{"trace_tpx", {"-n", "1", "-c", "1", "-F", "TPX", "-f", "TPX"}},
        AcceptedCase{"list_without_bind", {"-n", "1", "-c", "1", "-u", "1,2,x"}},
        AcceptedCase{"bind_with_list", {"-n", "1", "-c", "1", "-g", "-u", "0,1,2,3"}},
        AcceptedCase{"dev_null_trace_dir", {"-n", "1", "-c", "1", "-j", "/dev/null"}},
        AcceptedCase{"empty_verbosity_is_default", {"-n", "1", "-c", "1", "-q", ""}},
        AcceptedCase{"cluster_id_short_option", {"-n", "1", "-c", "1", "-a", "cluster-7"}},
        AcceptedCase{"input_wait", {"-n", "1", "-c", "1", "-w", "0", "--nwInputWait=5"}},
        AcceptedCase{"stall_and_idle_waits",
                     {"-n", "1", "-c", "1", "-S", "1", "--hostStallWait=3600", "-L", "0",
                      "--loadIdleWait=5"}},
        // A period of 71 minutes: the stop must not wait for the timer thread's sleep to end.
        AcceptedCase{"longest_timer_period", {"-n", "1", "-c", "1", "-s", "4294967295"}},
        AcceptedCase{"heap_sizes", {"-n", "1", "-c", "1", "-H", "1024", "-N", "0", "-s", "10"}}),
    [](const testing::TestParamInfo<AcceptedCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, RepeatedVerbosityValuesAreJoined) {
  // Each value alone is a valid list; joined with ',' they name one pair
  // twice, which the logger refuses: so the two values were joined.
  vxltest::ProcessResult alone =
      vxltest::RunAndStop(VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-q", "MAIN|ERROR|x"}, 3);
  EXPECT_EQ(alone.exit_status, 0) << alone.err;
  vxltest::ProcessResult joined = RunProcess(
      VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-q", "MAIN|ERROR|x", "-q", "MAIN|ERROR|y"});
  EXPECT_EQ(joined.exit_status, 1);
  EXPECT_NE(joined.err.find("Invalid verbosity parameter passed to initialize logging"),
            std::string::npos);
  EXPECT_NE(joined.err.find("Failed to initialize the logging"), std::string::npos);
}

TEST(CommandLine, UnwritableLogFileFailsLogging) {
  vxltest::ProcessResult r =
      RunProcess(VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-l", "/nonexistent/x.log"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("  LOG FILE /nonexistent/x.log"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to initialize log_file /nonexistent/x.log"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[ERROR] [QO-011071] [Main] Failed to initialize the logging"),
            std::string::npos)
      << r.err;
}

TEST(CommandLine, ClusterIdOfMaximumLengthIsRefusedByLogger) {
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-a", std::string(4095, 'c')}, 3);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("  analyticsClusterId is too long."), std::string::npos);
}

}  // namespace

}  // namespace server_command_line_test
