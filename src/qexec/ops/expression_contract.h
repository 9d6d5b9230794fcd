// The expression operator's contract of each node kind: how many operands its kernels read,
// which kinds of operand (column, constant, earlier node's result) each slot may hold, which
// kinds of encoding its kernels read in each slot, and which kinds of result encoding its
// kernels can write. Node set-up checks a node against its kind's row before it looks at
// anything else the node says, so that no kernel is handed an operand it would read through
// null, a column where it reads one value, an operand of an encoding it reads as another, or a
// result it writes past.
//
// The rows say what the kernels read; the kernel lookup (expression_lookup.h) still decides the
// finer choices (types, constants among the family's axes).
#pragma once

#include "qexec/ops/expression.h"

// The kinds of operand a slot may hold, as bits.
enum : ub1 {
  VXLMQXOP_EXPR_2_TAKES_COL = 1,    // a column of an input
  VXLMQXOP_EXPR_2_TAKES_CONST = 2,  // a one-row constant
  VXLMQXOP_EXPR_2_TAKES_OPT = 4,    // an earlier node's result
  // With TAKES_CONST: the kernels read the slot a row a row, and a constant there is first
  // spread over a column of the tile's rows (it is then a column to the node).
  VXLMQXOP_EXPR_2_TAKES_SPREAD = 8,
  VXLMQXOP_EXPR_2_TAKES_TILE =
      VXLMQXOP_EXPR_2_TAKES_COL | VXLMQXOP_EXPR_2_TAKES_OPT,  // a tile of rows
  // A constant as it is: the kernels take a one-row constant there (among their axes).
  VXLMQXOP_EXPR_2_TAKES_ANY = VXLMQXOP_EXPR_2_TAKES_TILE | VXLMQXOP_EXPR_2_TAKES_CONST,
  // A tile of rows, a constant spread into one.
  VXLMQXOP_EXPR_2_TAKES_ROWS = VXLMQXOP_EXPR_2_TAKES_ANY | VXLMQXOP_EXPR_2_TAKES_SPREAD,
};

// The kinds of result encoding a kind's kernels write, as bits, by the result stack's top header.
enum : ub1 {
  VXLMQXOP_EXPR_2_WRITES_BV = 1,     // one bit a row (BV)
  VXLMQXOP_EXPR_2_WRITES_FIXED = 2,  // one fixed-width value a row with NULL bits (INTEGER, DSB,
                                     // FLOATING, DATE, DICT)
  VXLMQXOP_EXPR_2_WRITES_VAR = 4,    // variable-length strings, NULL in the lengths (VAR)
  VXLMQXOP_EXPR_2_WRITES_PVAR = 8,   // padded strings in slots with NULL bits (PVAR)
};

// The kinds of operand encoding a slot's kernels read, as bits, by the operand stack's top
// header: whatever the operand's shape (column, constant, operation result).
enum : ub1 {
  VXLMQXOP_EXPR_2_READS_BV = 1,       // one bit a row (BV)
  VXLMQXOP_EXPR_2_READS_FIXED = 2,    // fixed-width numbers and codes (INTEGER, FLOATING, DICT,
                                      // ROWID)
  VXLMQXOP_EXPR_2_READS_DECIMAL = 4,  // decimals (DSB)
  VXLMQXOP_EXPR_2_READS_DATE = 8,     // dates and times (DATE)
  VXLMQXOP_EXPR_2_READS_VAR = 16,     // variable-length strings (VAR)
  VXLMQXOP_EXPR_2_READS_PVAR = 32,    // padded strings (PVAR)
  VXLMQXOP_EXPR_2_READS_NUMBER = VXLMQXOP_EXPR_2_READS_FIXED | VXLMQXOP_EXPR_2_READS_DECIMAL,
  VXLMQXOP_EXPR_2_READS_STRING = VXLMQXOP_EXPR_2_READS_VAR | VXLMQXOP_EXPR_2_READS_PVAR,
  // A value a row: anything but bits.
  VXLMQXOP_EXPR_2_READS_VALUE =
      VXLMQXOP_EXPR_2_READS_NUMBER | VXLMQXOP_EXPR_2_READS_DATE | VXLMQXOP_EXPR_2_READS_STRING,
  VXLMQXOP_EXPR_2_READS_ANY = VXLMQXOP_EXPR_2_READS_VALUE | VXLMQXOP_EXPR_2_READS_BV,
};

// An operation code no operation has: a row that holds for every operation of its kind.
constexpr ub4 VXLMQXOP_EXPR_2_EVERY_OP = 0;

// One row a node kind, or more where operations that share the kind read different operands:
// then the rows for one operation come before the kind's row for the others. operands[k] is
// what slot k may hold when the node has it, reads[k] the encoding kinds its kernels read there;
// slots past max_args are never read. copies: the operand (1 to 3) whose bytes the kernels copy
// into the result as they are, so its encoding must be of the result's kind; 0 for none. op: the
// operation the row is for, VXLMQXOP_EXPR_2_EVERY_OP for every operation of the kind.
typedef struct vxlmqxop_expr_2_contract {
  vxlmqxop_expr_2_pr_type_t kind;
  ub1 min_args;
  ub1 max_args;
  ub1 operands[3];
  ub1 reads[3];
  ub1 results;
  ub1 copies;
  ub4 op;
} vxlmqxop_expr_2_contract_t;

extern const vxlmqxop_expr_2_contract_t vxlmqxop_expr_2_contracts[];
extern const ub4 vxlmqxop_expr_2_n_contracts;

// The row of a kind for the operation op (a vxloqc_opt_type code); NULL for a kind no operation
// has (NONE, COPY, LEFT, END and others).
const vxlmqxop_expr_2_contract_t *vxlmqxop_expr_2_contract_of(vxlmqxop_expr_2_pr_type_t kind,
                                                              ub4 op);

// The TAKES_ bit of an operand's kind (COL, CONST or OPT); 0 for any other.
ub1 vxlmqxop_expr_2_operand_class(ub4 opn_type);

// Whether operand k (0 to 2) of a node of this kind and operation, a constant, is spread over a
// column of the tile's rows before the node reads it (its slot is TAKES_ROWS).
bool vxlmqxop_expr_2_spreads_constant(vxlmqxop_expr_2_pr_type_t kind, ub4 op, ub4 k);

// The WRITES_ bit of a result stack's top header; 0 for a stack without one or of another type.
ub1 vxlmqxop_expr_2_result_class(const vxlotp_ehs *e);

// The READS_ bit of an operand stack's top header; 0 for a stack without one or of another type.
ub1 vxlmqxop_expr_2_operand_kind(const vxlotp_ehs *e);
