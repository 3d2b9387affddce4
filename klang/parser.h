// The expression parser: turns the tokens of one expression (an assignment statement, a
// bracketed sub-expression, the value of a command argument) into postfix order, each
// operator after its operands, ready for the evaluator's value stack.
//
// It is a shift-reduce parser over a small grammar kept as data (parser.cpp); precedence
// and associativity follow from the rules alone. While operands are shifted, "$" names
// become references to their variables and "@" names to their system variables.
#pragma once

struct KVAL;

// Reads token cells from tokens[0] up to and including the first end of statement (an end
// of text closes the expression the same way), skipping blank cells; the tokens must hold
// one. The postfix cells are moved into output from its start; output is the compile
// frame's output array with output_count cells, grown (grow_compile_array) when it is
// too small. The closing cell is moved after the postfix cells and the cell
// holding it is returned: the number of postfix cells is its distance from output.
//
// Failures are language errors that abandon the compilation: "bad expression" and
// "parsing stack overflow!!" at the expression's first token, "unexpected continuation of
// expression" and "unexpected %s" at the offending token, "undefined system variable %s"
// at the name. The tokens and the output are then left partly moved.
KVAL* ParseExpression(KVAL* tokens, KVAL*& output, int& output_count);

// An unquoted STRING of two characters or more naming a variable: "@" and anything,
// "$" and a non-digit, or "$" and one or two digits.
bool is_variable_name(const KVAL& cell);
// An unquoted STRING that is not empty and does not begin with "$" or "@".
bool is_command_word(const KVAL& cell);
// A "$" name becomes an OBJ referring to its variable symbol (found, or created on first
// use); an "@" name becomes a SYSVAR cell, or "undefined system variable %s" when no
// system variable has the name. The cell keeps its position.
void resolve_variable(KVAL& cell);
