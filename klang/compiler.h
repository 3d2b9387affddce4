// The compiler of the command language: turns a program's text into the flat list of
// ACTIONs that the call frames run. Each statement becomes a command call (COMMAND, KFUNC
// or KFILE action), an EXPRESSION action, or, for the control statements, nothing of its
// own: `if`, `while`, `for`, `loop`, `break`, `continue`, `return`, `end` and the
// declarations run while the text is compiled and lay down BRANCH, NOP and RETURN
// actions. Blocks and bracketed groups are tracked on a stack of compile frames.
//
// Layouts laid down (A a test, L labels, B(f, t) a branch to f on 0 and to t otherwise,
// "jump x" is B(x, x)):
//   if A ... end                  A, B(end, -), then-part, end
//   if A ... else ... end         A, B(else, -), then-part, jump end, else, else-part, end
//   if A1 ... elseif A2 ... end   A1, B(A2, -), part 1, jump end, A2, B(end, -), part 2, end
//   for I T N ... end             I, jump T, N, T, B(break, -), body, jump N, break
//   while T ... end               T, B(break, -), body, jump T, break
//
// Branches to later actions hold counted references; branches back to earlier actions
// (loop tops) hold borrowed ones, so a program's actions never hold each other in a
// cycle. A bracketed group's actions are cut out of the program into a list of their own
// whose head the referring cell holds; releasing the cell releases the group.
#pragma once

#include "core/knode.h"
#include "klang/lexer.h"

#include <cstdint>

struct KVAL;
class ACTION;
class KCOMMAND;
class PGM;

// Compile states (CPLFRAME::state).
inline constexpr uint8_t CPL_NORMAL = 0;        // every statement is compiled
inline constexpr uint8_t CPL_DECLARATIONS = 1;  // compile-time commands run; the first ordinary statement stops
inline constexpr uint8_t CPL_SKIPPING = 2;      // skipping the body of a command that is not the one sought
inline constexpr uint8_t CPL_SOUGHT = 3;        // compiling the command that was sought
inline constexpr uint8_t CPL_STOPPED = 4;       // the rest of the text is ignored

// The compile frame of the program or block being compiled.
class CPLFRAME : public KNODE {
    DECLARE_KCLASS(CPLFRAME)

public:
    enum KIND : uint8_t {
        program_frame = 0,
        loop_frame = 1,           // while, for, loop
        if_frame = 2,
        parenthesis_frame = 3,
        command_body_frame = 4,   // opened by the `command` statement
        bracket_frame = 5,
    };

    CPLFRAME();
    ~CPLFRAME() override;

    // The frame below this one, or null at the bottom frame.
    CPLFRAME* Previous() const;
    // Releases the statement's token array and the parser's output array.
    void ReleaseArrays();

    uint8_t kind = program_frame;
    uint8_t state = CPL_NORMAL;
    KPTR<KOBJ> command;                // the KCOMMAND being compiled
    KPTR<KOBJ> program;                // its PGM, which receives the actions
    TOKEN_CURSOR cursor;               // text, positions, previous token type
    KVAL* tokens = nullptr;            // the statement being collected
    int32_t token_count = 0;
    KVAL* output = nullptr;            // the expression parser's postfix output
    int32_t output_count = 0;
    uint32_t opening_position = 0;     // of the statement that opened the block
    ACTION* loop_top = nullptr;        // not counted: the program holds it
    KPTR<ACTION> break_label;          // the NOP that ends a loop
    KPTR<ACTION> pending_branch;       // the if/elseif branch whose false target is open
    KPTR<ACTION> end_label;            // the NOP that ends an if block
    uint16_t skip_depth = 0;           // nesting depth while a command body is skipped
};

// Grows a frame's token array or the parser's output array to hold needed cells: it
// doubles, into the array of a frame gone when that one is large enough.
enum COMPILE_ARRAY { compile_tokens = 0, compile_output = 1 };
void grow_compile_array(COMPILE_ARRAY which, KVAL*& cells, int32_t& count, int32_t needed);

CPLFRAME* current_cplframe();
CPLFRAME* bottom_cplframe();
// The current compile frame's state (0 at the bottom frame).
int compile_state();
void set_compile_state(int state);

// Blocks, bracketed groups and programs compiled inside one another: each level is a
// compile frame and a few calls deep on the machine stack, so text nested deeper than
// this is a language error ("too deeply nested") instead of a stack overflow.
inline constexpr int max_compile_nesting = 200;

// Pushes a frame of the kind and makes it current. Kinds loop, if and command body
// release the current frame's arrays first; every kind but program copies the command,
// program and text position of the previous frame, and every kind but bracket its state.
// Refused with a language error beyond max_compile_nesting frames above the bottom one.
CPLFRAME* cplframe_push(int kind);
// Pops the current frame (nothing at the bottom frame); see compiler.cpp for what each
// kind hands back.
void cplframe_pop();
// Pops every compile frame above the bottom frame (the call frames' reset at the bottom).
void pop_compile_frames();

// Compiles the program of the current call frame's command into its body. With the
// declaration flag only the declarations at its head are run (compile state 1).
void compile_program(bool declaration);
// Compiles the program's text into its body for a command that has a program: pushes a
// call frame for the command in the compiling state, compiles, and pops the frame. What
// compile_command needs of the compiler; errors pass through after the frames unwind.
void compile_command_program(KCOMMAND* command, bool declaration = false);

// The statement loop, one statement, and its pieces (see compiler.cpp).
ACTION* compile_statements();
int compile_one_statement();
int compile_statement(KVAL& first);
KVAL* collect_statement(KVAL& first);
KVAL* find_command_call(KVAL* tokens);
ACTION* compile_command_call(KVAL& token);
void mark_action_effects(ACTION* action);

// Appends an action, or a whole chain of them (a bracketed group), to the program being
// compiled; returns the first.
ACTION* append_compiled(ACTION* action);

// ---- the compile-time routines of the control statements ----
// Each argument taken as written arrives as an ACTION (null when it was left out).
void compile_if(ACTION* test);
void compile_elseif(ACTION* test);
void compile_else(ACTION* command);
void compile_for(ACTION* init, ACTION* test, ACTION* incr);
void compile_while(ACTION* test);
void compile_loop(ACTION* count);
void compile_break();
void compile_continue();
void compile_return(ACTION* expression);
void compile_end();
void compile_noswap();
// The body of a command definition: opened by the `command` statement (a command body
// frame compiling into the command's own program), closed by `end`.
CPLFRAME* open_command_body(KCOMMAND* command);

// Fills the compiler's fields of the frame, symbol and action hooks (keeping the others).
// Done at start-up; call again after replacing those hooks wholesale.
void install_compiler_hooks();
