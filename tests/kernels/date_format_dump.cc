// Prints DATE_FORMAT / TIME_FORMAT of random DATE, DATETIME and TIME values and STR_TO_DATE of
// generated texts, through the kernels over whole tiles, for date_format_check.py to compare
// with Python's datetime.
//
// Lines: "FMT <i> <format>" for every format; "R <kind> <clause> <i> <value> T <text>" or
// "... N" (NULL) for DATE_FORMAT rows; "P <kind> <value> <text>" for STR_TO_DATE rows (value -1
// for NULL). kind: date, datetime, time. cur_ts 2024-02-28 10:30:05.123456.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../support/packed_date_values.h"
#include "kernels/date/date_kernels.h"
#include "types/encoding.h"
#include "types/packed_dates.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kTile = 8192;
constexpr int kValues = 34000;  // of each kind: 10^5 values in all
constexpr ub4 kUtf8mb4 = 45;

const char *const kFormats[] = {
    "%Y-%m-%d %H:%i:%s.%f %p %j lit%%eral %Q %",
    "%y|%c|%e|%k|%l|%h|%I|%S|%T|%r",
    "%M %W %D %a %b %w",
    "%U %u %V %v %X %x",
};

template <class H>
struct Stack {
  alignas(8) ub1 buf[16] = {};
  H hdr{};
  Stack() {
    reinterpret_cast<vxlotp_ehs *>(buf)->nenc_vxlotp_ehs = 1;
    reinterpret_cast<vxlotp_ehs *>(buf)->encs_vxlotp_ehs[0] = reinterpret_cast<vxlotp_eh *>(&hdr);
  }
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(buf); }
};

// Days since 0000-03-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long z, int *y, int *m, int *d) {
  const long era = z / 146097, doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

void RandomDate(std::mt19937_64 &rng, int *y, int *m, int *d) {
  // 0001-01-01 is day 306 after 0000-03-01; 9999-12-31 is day 3652424.
  CivilFromDays(306 + static_cast<long>(rng() % 3652059), y, m, d);
}

void Emit(const char *kind, ub4 clause, size_t fi, const std::vector<sb8> &values, size_t width,
          vxlotp_date_type type, vxlmpr_bexpr_date_format_fp fp, vxlmqx_col_t *ctx) {
  Stack<vxlotp_eh_date> in_stack;
  in_stack.hdr.hdr_vxlotp_eh_date.type_vxlotp_eh = VXLOTP_ETYPE_DATE;
  in_stack.hdr.type_vxlotp_eh_date = type;
  Stack<vxlotp_eh_var> out_stack;
  out_stack.hdr.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
  out_stack.hdr.max_width_vxlotp_eh_var = 1000;
  out_stack.hdr.charset_id_vxlotp_eh_var = kUtf8mb4;
  std::vector<ub1> in(kTile * 8), text(kTile * 200), la(kTile * 2);
  vxlmqx_col_t fmt{};
  fmt.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<char *>(kFormats[fi]));
  fmt.len_data_vxlmqx_col = static_cast<ub4>(strlen(kFormats[fi]));
  for (size_t base = 0; base < values.size(); base += kTile) {
    const ub4 n = static_cast<ub4>(std::min<size_t>(kTile, values.size() - base));
    for (ub4 i = 0; i < n; ++i) memcpy(in.data() + i * width, &values[base + i], width);
    vxlmqx_col_t icol{}, ocol{};
    icol.data_vxlmqx_col = in.data();
    icol.encstack_vxlmqx_col = in_stack.ehs();
    ocol.data_vxlmqx_col = text.data();
    ocol.len_data_vxlmqx_col = static_cast<ub4>(text.size());
    ocol.la_vxlmqx_col = la.data();
    ocol.has_nulls_vxlmqx_col = 1;
    ocol.encstack_vxlmqx_col = out_stack.ehs();
    if (fp(&icol, &fmt, ctx, &ocol, n) != VXLMPR_DTYPE_RET_OK) {
      printf("STATUS %s %u %zu\n", kind, clause, fi);
      continue;
    }
    size_t pos = 0;
    for (ub4 i = 0; i < n; ++i) {
      ub2 len;
      memcpy(&len, la.data() + i * 2, 2);
      printf("R %s %u %zu %lld ", kind, clause, fi, static_cast<long long>(values[base + i]));
      if (len == 0xFFFF) {
        printf("N\n");
        continue;
      }
      printf("T %.*s\n", static_cast<int>(len), reinterpret_cast<const char *>(text.data() + pos));
      pos += len;
    }
  }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_date_format_fp_init(&reg);
  vxlmpr_bexpr_str_to_datetime_fp_init(&reg);
  if (reg.vxlmpr_bexpr_date_format_ctx == nullptr ||
      reg.vxlmpr_bexpr_str_to_datetime_ctx == nullptr)
    return 1;
  std::mt19937_64 rng(59);
  std::vector<sb8> dates, datetimes, times;
  for (int k = 0; k < kValues; ++k) {
    int y, m, d;
    RandomDate(rng, &y, &m, &d);
    dates.push_back(vxltest::Date(y, m, d));
    RandomDate(rng, &y, &m, &d);
    const int h = static_cast<int>(rng() % 24), mi = static_cast<int>(rng() % 60);
    const int s = static_cast<int>(rng() % 60), us = static_cast<int>(rng() % 1000000);
    datetimes.push_back(vxltest::Datetime(y, m, d, h, mi, s, us));
    // Up to 838:59:59 either way, a fifth of them under 24 hours.
    const ub4 secs = static_cast<ub4>(rng() % (rng() % 5 == 0 ? 86400 : 3020400));
    const int t_us = static_cast<int>(rng() % 1000000);
    times.push_back(vxltest::Time(static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                                  static_cast<int>(secs % 60), t_us, rng() % 2 != 0));
  }
  const ub8 cur = static_cast<ub8>(vxltest::Datetime(2024, 2, 28, 10, 30, 5, 123456));
  sb4 words[4] = {static_cast<sb4>(cur % 1000000000),
                  static_cast<sb4>(cur / 1000000000 % 1000000000),
                  static_cast<sb4>(cur / 1000000000000000000ull), 0};
  vxlmqx_col_t ctx{};
  ctx.data_vxlmqx_col = reinterpret_cast<ub1 *>(words);
  for (size_t fi = 0; fi < sizeof kFormats / sizeof kFormats[0]; ++fi)
    printf("FMT %zu %s\n", fi, kFormats[fi]);
  for (ub4 clause : {ub4{VXLOQC_OPT_TYPE_DATE_FMT}, ub4{VXLOQC_OPT_TYPE_TIME_FMT}}) {
    for (size_t fi = 0; fi < sizeof kFormats / sizeof kFormats[0]; ++fi) {
      auto get = [&](vxlmpr_dtype v) {
        return vxlmpr_bexpr_date_format_fp_get(&reg, v, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                               VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                               clause, 0, 1, 0, 0);
      };
      Emit("date", clause, fi, dates, 4, VXLOTP_DATE, get(VXLMPR_DTYPE_SB4), &ctx);
      Emit("datetime", clause, fi, datetimes, 8, VXLOTP_DATE_TIME, get(VXLMPR_DTYPE_SB8), &ctx);
      Emit("time", clause, fi, times, 8, VXLOTP_TIME, get(VXLMPR_DTYPE_SB8), &ctx);
    }
  }
  // STR_TO_DATE of texts "d/m/Y H:i:s" of the DATETIMEs above, a tenth of them damaged.
  static const char *const kDamage[] = {"",
                                        "x",
                                        "31/02/2021 10:00:00",
                                        "00/01/2020",
                                        "1/1/0 1:2:3",
                                        "12/13/2020",
                                        "5/6/2021 24:00:00",
                                        " 7 / 8 / 2009 "};
  std::vector<std::string> texts;
  for (size_t k = 0; k < static_cast<size_t>(kValues); ++k) {
    if (rng() % 10 == 0) {
      texts.emplace_back(kDamage[rng() % (sizeof kDamage / sizeof kDamage[0])]);
      continue;
    }
    const sb8 w = datetimes[k];
    char buf[64];
    snprintf(buf, sizeof buf, "%d/%d/%04d %02d:%02d:%02d", vxlotp_date_getday(&w),
             vxlotp_date_getmonth(&w), vxlotp_date_getyear(&w), vxlotp_date_gethour(&w),
             vxlotp_date_getmin(&w), vxlotp_date_getsec(&w));
    texts.emplace_back(buf);
  }
  const char *fmt = "%d/%m/%Y %H:%i:%s";
  for (auto [kind, out_type, type] : {std::tuple{"date", VXLMPR_DTYPE_SB4, VXLOTP_DATE},
                                      std::tuple{"datetime", VXLMPR_DTYPE_SB8, VXLOTP_DATE_TIME},
                                      std::tuple{"time", VXLMPR_DTYPE_SB8, VXLOTP_TIME}}) {
    Stack<vxlotp_eh_date> out_stack;
    out_stack.hdr.hdr_vxlotp_eh_date.type_vxlotp_eh = VXLOTP_ETYPE_DATE;
    out_stack.hdr.type_vxlotp_eh_date = type;
    std::vector<ub1> la, data;
    for (const std::string &t : texts) {
      const ub2 n = static_cast<ub2>(t.size());
      la.insert(la.end(), reinterpret_cast<const ub1 *>(&n), reinterpret_cast<const ub1 *>(&n) + 2);
      data.insert(data.end(), t.begin(), t.end());
    }
    data.push_back(0);
    std::vector<sb8> out(texts.size());
    std::vector<ub1> nulls(texts.size() / 8 + 8);
    vxlmqx_col_t in{}, f{}, o{};
    in.la_vxlmqx_col = la.data();
    in.data_vxlmqx_col = data.data();
    in.charset_vxlmqx_col = vxlostr_get_charset_by_id(kUtf8mb4);
    f.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<char *>(fmt));
    f.len_data_vxlmqx_col = static_cast<ub4>(strlen(fmt));
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    o.encstack_vxlmqx_col = out_stack.ehs();
    o.has_nulls_vxlmqx_col = 1;
    o.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    auto fp = vxlmpr_bexpr_str_to_datetime_fp_get(&reg, out_type, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                                  VXLMPR_DTYPE_VLEN_LATYPE_UB2, 1);
    if (fp(&in, &f, nullptr, &o, static_cast<ub4>(texts.size())) != VXLMPR_DTYPE_RET_OK) return 2;
    const size_t w = out_type == VXLMPR_DTYPE_SB4 ? 4 : 8;
    for (size_t i = 0; i < texts.size(); ++i) {
      sb8 v = 0;
      memcpy(&v, reinterpret_cast<ub1 *>(out.data()) + i * w, w);
      if (w == 4) v = static_cast<sb4>(v);
      const bool null = (nulls[nulls.size() - (i >> 3) - 1] >> (i & 7)) & 1;
      printf("P %s %lld %s\n", kind, static_cast<long long>(null ? -1 : v), texts[i].c_str());
    }
  }
  vxlmpr_bexpr_date_format_fp_destroy(&reg);
  vxlmpr_bexpr_str_to_datetime_fp_destroy(&reg);
  return 0;
}
