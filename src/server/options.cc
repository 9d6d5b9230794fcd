#include "server/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/destinations.h"
#include "runtime/platform.h"

namespace {

const char kShortOptions[] = "hvf:F:H:N:c:n:d:l:r:p:P:e:j:s:T:q:gu:t:b:d:a:w:S:L:";

const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"verbose", no_argument, nullptr, 'v'},
    {"heapSize", required_argument, nullptr, 'H'},
    {"nwHeapSize", required_argument, nullptr, 'N'},
    {"cores", required_argument, nullptr, 'c'},
    {"node", required_argument, nullptr, 'n'},
    {"port", required_argument, nullptr, 'p'},
    {"rqport", required_argument, nullptr, 'P'},
    {"ifname", required_argument, nullptr, 'e'},
    {"traceDir", required_argument, nullptr, 'j'},
    {"tables", required_argument, nullptr, 'T'},
    {"log_component", required_argument, nullptr, 'q'},
    {"logverbosity", required_argument, nullptr, 'q'},
    {"log_output_file", required_argument, nullptr, 'l'},
    {"trace_file", required_argument, nullptr, 't'},
    {"traceFormat", required_argument, nullptr, 'F'},
    {"doCpuBind", no_argument, nullptr, 'g'},
    {"cpuBindList", required_argument, nullptr, 'u'},
    {"logRotationSize", required_argument, nullptr, 'b'},
    {"logRotationTime", required_argument, nullptr, 'd'},
    {"analyticsClusterId", required_argument, nullptr, 'a'},
    {"logFormat", required_argument, nullptr, 'f'},
    {"nwInputWait", required_argument, nullptr, 'w'},
    {"hostStallWait", required_argument, nullptr, 'S'},
    {"loadIdleWait", required_argument, nullptr, 'L'},
    {nullptr, 0, nullptr, 0},
};

// The usage text keeps its fixed wording, word for word: it leaves out -e (only --ifname), -T and
// -s, and its "(values 0 or 1)" under -g is older than the option, which takes no value; the
// network-input wait (-w) comes after them, then the host stall wait (-S) and the load idle wait
// (-L). The README's table lists every option the parser takes.
const char *const kUsageLines[] = {
    "Options:\n",
    " -h, --help                Print this message and exit\n",
    " -v, --verbose             Verbose mode\n",
    " -H V, --heapSize=V        Set heap size (in MB) to V\n",
    " -N V, --nwHeapSize=V      Set network heap size (in MB) to V\n",
    " -c C, --cores=C           Use C cores\n",
    " -n N, --node=N            The node id\n",
    " -p P, --port=P            The port for cluster management communication\n",
    " -P P, --rqport=P          The port for data transfer\n",
    " --ifname=N                Name of the network interface\n",
    " -j JSON_DIR_PATH\n",
    " --traceDir=JSON_DIR_PATH\n",
    "                           Directory for JSON files and log\n",
    "                           files. The directory must exist.\n",
    " -q COMPONENT_NAME|SEVERITY|TARGET_FILE, \n",
    " --logverbosity=COMPONENT_NAME|SEVERITY|TARGET_FILE,\n",
    " -l LOG_FILE_PATH,\n",
    " --log_output_file=LOG_FILE_PATH\n",
    "                           Path of log file\n",
    " -t TRACE_FILE_PATH, \n",
    " --trace_file=TRACE_FILE_PATH\n",
    "                           Path of trace file\n",
    " -F TRACE_FORMAT\n",
    " --traceFormat=TRACE_FORMAT\n",
    "                           Trace JSON format, can be either\n",
    "                           PRETTY (default), or TPX.\n",
    " -b ROTATION_SIZE,  \n",
    " --logRotationSize=ROTATION_SIZE\n",
    "                           size in megabytes of the\n",
    "                           file after which it has to be\n",
    "                           rotated\n",
    " -d ROTATION_PERIOD,  \n",
    " --logRotationTime=ROTATION_PERIOD\n",
    "                           time period in minutes after\n",
    "                           which file has to be rotated.\n",
    " -g                        Bind threads to cores\n",
    "                           (values 0 or 1)\n",
    " -u                        List of physical cores \n",
    "                           to bind to given\n",
    "                           as comma separated list.\n",
    "                           It has to be\n",
    "                           number of worker cores + 3.\n",
    " -a ANALYTICS_CLUSTER_ID\n",
    " --analyticsClusterId=ANALYTICS_CLUSTER_ID\n",
    "                           TPX analytics cluster ID.\n",
    " -f LOG_FORMAT\n",
    " --logFormat=LOG_FORMAT\n",
    "                           Logging format, can be either\n",
    "                           PLAIN (default), or TPX.\n",
    " -w SECONDS\n",
    " --nwInputWait=SECONDS\n",
    "                           seconds a query waits for rows\n",
    "                           from other nodes with none\n",
    "                           arriving before it ends with an\n",
    "                           error (default 60, 0: no bound).\n",
    " -S SECONDS\n",
    " --hostStallWait=SECONDS\n",
    "                           seconds a host's answer connection\n",
    "                           may take nothing before it is\n",
    "                           reset (default 10, 1 to 3600).\n",
    " -L SECONDS\n",
    " --loadIdleWait=SECONDS\n",
    "                           seconds a load may hear nothing\n",
    "                           from its host before it is given\n",
    "                           up (default 600, 0: no bound).\n",
};

[[noreturn]] void fail(const char *progname, const char *message) {
  fputs(message, stderr);
  usage(progname);
}

ub8 parse_argument_ub8(const char *progname) {
  const char *arg = optarg;
  if (arg == nullptr || arg[0] < '0' || arg[0] > '9')
    fail(progname, "Error: Not a valid unsigned long integer\n");
  errno = 0;
  char *end = nullptr;
  unsigned long long v = strtoull(arg, &end, 10);
  if (errno == ERANGE) fail(progname, "Error: unsigned long integer overflow\n");
  if (*end != '\0') fail(progname, "Error: not a valid unsigned long integer\n");
  return v;
}

ub4 parse_argument_ub4(const char *progname) {
  ub8 v = parse_argument_ub8(progname);
  if (v > 0xFFFFFFFFull) fail(progname, "Error: unsigned integer overflow\n");
  return static_cast<ub4>(v);
}

ub2 parse_argument_ub2(const char *progname) {
  ub8 v = parse_argument_ub8(progname);
  if (v > 0xFFFFull) fail(progname, "Error: unsigned short overflow\n");
  return static_cast<ub2>(v);
}

// A size in MiB goes on as bytes (shifted left by 20): a value whose bytes do not fit 64 bits
// would wrap, to 0 (the built-in size) or to a small heap.
ub8 parse_argument_mib(const char *progname) {
  ub8 v = parse_argument_ub8(progname);
  if (v > (~0ull >> 20)) fail(progname, "Error: size in MB does not fit 64 bits in bytes\n");
  return v;
}

[[noreturn]] void out_of_memory() {
  fputs("malloc() failed in parse_args()\n", stderr);
  exit(1);
}

char *copy_text(const char *text) {
  char *copy = strdup(text);
  if (copy == nullptr) out_of_memory();
  return copy;
}

void replace_text(char **slot, const char *text) {
  free(*slot);
  *slot = copy_text(text);
}

// Joins repeated -q values with ','. The joined list must fit the
// 1024-byte verbosity buffer; a longer one is refused, never cut or overrun.
void append_verbosity(vxlpsrv_options *opts, const char *value) {
  if (opts->log_verbosity_options == nullptr) {
    opts->log_verbosity_options = static_cast<char *>(calloc(VXLPSRV_LOG_VERBOSITY_SIZE, 1));
    if (opts->log_verbosity_options == nullptr) out_of_memory();
  }
  char *buf = opts->log_verbosity_options;
  size_t used = strlen(buf);
  size_t sep = used > 0 ? 1 : 0;
  if (used + sep + strlen(value) > VXLPSRV_LOG_VERBOSITY_SIZE - 1) {
    fprintf(stderr, "Log verbosity list is longer than %d characters\n",
            VXLPSRV_LOG_VERBOSITY_SIZE - 1);
    exit(1);
  }
  if (sep) buf[used++] = ',';
  strcpy(buf + used, value);
}

void parse_core_list(const char *progname, vxlpsrv_options *opts, const char *value) {
  ub4 count = 0;
  char *scan = copy_text(value);
  char *save = nullptr;
  for (char *tok = strtok_r(scan, ",", &save); tok != nullptr; tok = strtok_r(nullptr, ",", &save))
    ++count;
  free(scan);

  ub4 *ids = static_cast<ub4 *>(calloc(count > 0 ? count : 1, sizeof(ub4)));
  if (ids == nullptr) out_of_memory();
  scan = copy_text(value);
  ub4 i = 0;
  for (char *tok = strtok_r(scan, ",", &save); tok != nullptr && i < count;
       tok = strtok_r(nullptr, ",", &save)) {
    // A token that is no number stays 0; one past 32 bits (or negative, which strtoull turns
    // into a huge value) would wrap to another core, so it is refused.
    errno = 0;
    unsigned long long id = strtoull(tok, nullptr, 10);
    if (errno == ERANGE || id > 0xFFFFFFFFull) {
      fprintf(stderr, "Error: core id '%s' is not an unsigned integer\n", tok);
      free(scan);
      free(ids);
      usage(progname);
    }
    ids[i++] = static_cast<ub4>(id);
  }
  free(scan);

  free(opts->core_ids_options);
  opts->core_ids_options = ids;
  opts->core_ids_length_options = count;
}

// Gives the log verbosity its default; a missing or conflicting option is told on stderr and
// ends the program.
void finish_options(const char *progname, bool json_dir_given, vxlpsrv_options *opts) {
  if (opts->log_verbosity_options == nullptr || opts->log_verbosity_options[0] == '\0') {
    free(opts->log_verbosity_options);
    opts->log_verbosity_options = strdup(VXLPSRV_DEFAULT_LOG_VERBOSITY);
    if (opts->log_verbosity_options == nullptr) {
      fputs("malloc() failed in creating default log severity", stderr);
      exit(1);
    }
  }

  if (opts->node_id_vxlpsrv_options == VXLPSRV_NODE_ID_MISSING)
    fail(progname, "Missing node ID (--node option)\n");
  // Peers, the cluster manager and the control plane carry the node id in 16 bits: a larger one
  // would be cut there and could name another node. 65535 fits but is the logical-id table's
  // mark of an unknown node: the node would join and then refuse every query as not in the
  // cluster.
  if (!vxlgrtnw_physical_id_ok(opts->node_id_vxlpsrv_options)) {
    fputs("Invalid node ID (--node option)\n", stderr);
    fail(progname, "Valid range of values: 0 to 65534\n");
  }
  if (opts->num_cores_vxlpsrv_options < 1 || opts->num_cores_vxlpsrv_options > VXLPSRV_MAX_CORES) {
    fputs("Missing or Invalid num cores (--cores option)\n", stderr);
    fail(progname, "Valid range of values: 1 to 256\n");
  }
  if (opts->port_vxlpsrv_options < 1024) {
    fputs("Port can not be less than 1024\n", stderr);
    exit(1);
  }
  if (opts->bind_threads_to_cores_options && opts->core_ids_length_options == 0) {
    fprintf(stderr, "Core binding flag = %d\n", opts->bind_threads_to_cores_options);
    fputs("Missing the core id list\n", stderr);
    exit(1);
  }
  // Workers take entries 0..cores-1, the timer and heartbeat threads the
  // second-to-last, the control thread the last: a shorter list would be read
  // past its end.
  if (opts->bind_threads_to_cores_options &&
      opts->core_ids_length_options < static_cast<ub8>(opts->num_cores_vxlpsrv_options) + 3) {
    fprintf(stderr, "Core id list has %u entries; binding %u cores needs %u (cores + 3)\n",
            opts->core_ids_length_options, opts->num_cores_vxlpsrv_options,
            opts->num_cores_vxlpsrv_options + 3);
    exit(1);
  }
  // A thread pinned to a processor the machine lacks cannot start; say which id is wrong
  // rather than fail later in the start-up. Only the entries the node uses are checked.
  if (opts->bind_threads_to_cores_options) {
    const long conf = sysconf(_SC_NPROCESSORS_CONF);
    const ub4 limit = conf > 0 && static_cast<unsigned long>(conf) < VXLMRT_MAX_PINNABLE_CPU
                          ? static_cast<ub4>(conf)
                          : VXLMRT_MAX_PINNABLE_CPU;
    const ub4 len = opts->core_ids_length_options;
    for (ub4 i = 0; i < len; ++i) {
      const bool used = i < opts->num_cores_vxlpsrv_options || i + 2 >= len;
      if (used && opts->core_ids_options[i] >= limit) {
        fprintf(stderr, "Core id %u is not a processor of this machine (0 to %u)\n",
                opts->core_ids_options[i], limit - 1);
        exit(1);
      }
    }
  }
  if (json_dir_given && opts->trace_file_options != nullptr) {
    fputs("Conflicting configuration for json tracing\n", stderr);
    exit(1);
  }
}

}  // namespace

void usage(const char *progname) {
  fprintf(stderr, "Usage: %s [options]\n", progname);
  for (const char *line : kUsageLines) fputs(line, stderr);
  exit(1);
}

void vxlpsrv_options_init(vxlpsrv_options *opts) {
  memset(opts, 0, sizeof(*opts));
  opts->node_id_vxlpsrv_options = VXLPSRV_NODE_ID_MISSING;
  opts->level_vxlpsrv_options = VXLON_LEVEL_DOMAIN;
  opts->role_vxlpsrv_options = VXLON_ROLE_ACTIVE;
  opts->port_vxlpsrv_options = VXLPSRV_DEFAULT_PORT;
  snprintf(opts->ifname_vxlpsrv_options, VXLPSRV_IFNAME_SIZE, "%s", "eth0");
  opts->nw_input_wait_s_vxlpsrv_options = VXLGRT_NW_INPUT_WAIT_DEFAULT_S;
  opts->host_stall_wait_s_vxlpsrv_options = VXLGRT_HOST_STALL_WAIT_DEFAULT_S;
  opts->load_idle_wait_s_vxlpsrv_options = VXLGRT_LOAD_IDLE_WAIT_DEFAULT_S;
}

void vxlpsrv_options_free(vxlpsrv_options *opts) {
  free(opts->json_dir_vxlpsrv_options);
  free(opts->log_output_file_options);
  free(opts->trace_file_options);
  free(opts->log_verbosity_options);
  free(opts->preload_vxlpsrv_options);
  free(opts->analytics_cluster_id);
  free(opts->core_ids_options);
  memset(opts, 0, sizeof(*opts));
}

void parse_args(int argc, char **argv, vxlpsrv_options *opts) {
  const char *progname = argv[0];
  bool json_dir_given = false;
  int c;
  while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'v':
        opts->verbose_vxlpsrv_options = TRUE;
        break;
      case 'H':
        opts->heap_sz_mb_vxlpsrv_options = parse_argument_mib(progname);
        break;
      case 'N':
        opts->nwheap_sz_mb_vxlpsrv_options = parse_argument_mib(progname);
        break;
      case 'c':
        opts->num_cores_vxlpsrv_options = parse_argument_ub4(progname);
        break;
      case 'n':
        opts->node_id_vxlpsrv_options = parse_argument_ub4(progname);
        break;
      case 's':
        opts->timer_period_vxlpsrv_options = parse_argument_ub4(progname);
        break;
      case 'p':
        opts->port_vxlpsrv_options = parse_argument_ub2(progname);
        break;
      case 'P':
        opts->netport_vxlpsrv_options = parse_argument_ub2(progname);
        break;
      case 'b':
        opts->rotation_sizelimit_options = parse_argument_ub8(progname);
        break;
      case 'd':
        opts->rotation_timelimit_options = parse_argument_ub8(progname);
        break;
      case 'w':
        opts->nw_input_wait_s_vxlpsrv_options = parse_argument_ub4(progname);
        break;
      case 'S':
        opts->host_stall_wait_s_vxlpsrv_options = parse_argument_ub4(progname);
        if (opts->host_stall_wait_s_vxlpsrv_options < 1 ||
            opts->host_stall_wait_s_vxlpsrv_options > VXLGRT_HOST_STALL_WAIT_MAX_S)
          fail(progname, "Error: --hostStallWait takes 1 to 3600 seconds\n");
        break;
      case 'L':
        opts->load_idle_wait_s_vxlpsrv_options = parse_argument_ub4(progname);
        break;
      case 'e':
        snprintf(opts->ifname_vxlpsrv_options, VXLPSRV_IFNAME_SIZE, "%s", optarg);
        break;
      case 'j':
        replace_text(&opts->json_dir_vxlpsrv_options, optarg);
        json_dir_given = true;
        break;
      case 'T':
        replace_text(&opts->preload_vxlpsrv_options, optarg);
        break;
      case 't':
        replace_text(&opts->trace_file_options, optarg);
        break;
      case 'a':
        replace_text(&opts->analytics_cluster_id, optarg);
        break;
      case 'q':
        append_verbosity(opts, optarg);
        break;
      case 'g':
        opts->bind_threads_to_cores_options = TRUE;
        break;
      case 'u':
        parse_core_list(progname, opts, optarg);
        break;
      case 'F':
        if (strcmp(optarg, "PRETTY") == 0)
          opts->trace_file_format = 0;
        else if (strcmp(optarg, "TPX") == 0)
          opts->trace_file_format = 1;
        else {
          fprintf(stderr, "Unknown trace format style '%s'.\n", optarg);
          exit(1);
        }
        break;
      case 'f':
        if (strcmp(optarg, "PLAIN") == 0)
          opts->log_format = 0;
        else if (strcmp(optarg, "TPX") == 0)
          opts->log_format = 1;
        else {
          fprintf(stderr, "Unknown log format style '%s'.\n", optarg);
          exit(1);
        }
        break;
      case 'l': {
        const char *dot = strrchr(optarg, '.');
        if (dot == nullptr || dot[1] == '\0') {
          fprintf(stderr, "Specified log file '%s' name has no suffix.\n", optarg);
          exit(1);
        }
        replace_text(&opts->log_output_file_options, optarg);
        break;
      }
      default:  // -h, -r, unknown options
        usage(progname);
    }
  }

  // Every setting is an option: a word left over is a value the node would not use, as in
  // "-g 0" (binding on all the same) or "-c 4 8".
  if (optind < argc) {
    fprintf(stderr, "Unexpected argument '%s'\n", argv[optind]);
    usage(progname);
  }

  finish_options(progname, json_dir_given, opts);
}
