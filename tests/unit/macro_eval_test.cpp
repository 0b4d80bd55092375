// Expression text evaluated: every operator, precedence, decimals of
// results, the error of each kind of fault.
#include <gtest/gtest.h>

#include "macro_support.h"
#include "recording.h"
#include "rt/funcs.h"

namespace {

// One table row: the expression text and the outcome string that mtest::outcome is expected to
// give for it, either a type letter and value or an error's codes.
struct Case {
    const char* text;
    const char* want;  // type:value, or E<gencode>/<subcode>
};

// Evaluates each row in [begin, end) through mtest::outcome and compares the strings. EXPECT_EQ
// lets every row run even after a failure, and the streamed text names the row that failed.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(mtest::outcome(c->text), c->want) << c->text;
}

}  // namespace

TEST(MacroEval, OperatorsPrecedenceAndDecimals) {
    // Static, so the table is built once; every row is independent of the others except where a
    // row assigns a name inside its own text.
    static const Case cases[] = {
        // literals carry their decimals
        {"5", "N:5"},
        {"5.00", "N:5.00"},
        {"12.5", "N:12.5"},
        {".5", "N:0.5"},
        {"0x1F", "N:31"},
        {"'x'", "C:x"},
        {"\"y\"", "C:y"},
        {"[z]", "C:z"},
        {".t.", "L:.T."},
        {".Y.", "L:.T."},
        {".n.", "L:.F."},
        {"NIL", "U:NIL"},
        {"nil", "U:NIL"},
        // + - the larger decimals, * their sum, / and ^ the decimals setting (2)
        {"2+2", "N:4"},
        {"1.5+1.25", "N:2.75"},
        {"12.5-2", "N:10.5"},
        {"1.5*1.25", "N:1.875"},
        {"10/4", "N:2.50"},
        {"10/2", "N:5.00"},
        {"1/3", "N:0.33"},
        {"7%3", "N:1"},
        {"-7%3", "N:-1"},
        {"7.5%2", "N:1.5"},
        {"2^10", "N:1024.00"},
        {"2**3", "N:8.00"},
        // precedence and associativity
        {"-2^2", "N:4.00"},
        {"2^3^2", "N:64.00"},
        {"2+3*4", "N:14"},
        {"(2+3)*4", "N:20"},
        {"2*3^2", "N:18.00"},
        {"10-2-3", "N:5"},
        {"100/10/5", "N:2.00"},
        {"-(3)", "N:-3"},
        {"- -3", "N:3"},
        {"+5", "N:5"},
        {"2-(-3)", "N:5"},
        {"-0", "N:0"},
        // texts
        {"'a' + 'b'", "C:ab"},
        {"'ab  ' - 'cd'", "C:abcd  "},
        {"'a' + 'b' = 'ab'", "L:.T."},
        {"'abc' $ 'xabcx'", "L:.T."},
        {"'abd' $ 'xabcx'", "L:.F."},
        {"'' $ 'abc'", "L:.F."},
        {"'abc' = 'ab'", "L:.T."},
        {"'ab' = 'abc'", "L:.F."},
        {"'abc' = ''", "L:.T."},
        {"'abc' == 'ab'", "L:.F."},
        {"'ab' == 'ab '", "L:.F."},
        {"'ab' == 'ab'", "L:.T."},
        {"'a' < 'b'", "L:.T."},
        {"'B' > 'A'", "L:.T."},
        {"'abc' < 'abd'", "L:.T."},
        {"'abc' >= 'ab'", "L:.T."},
        {"'a' != 'b'", "L:.T."},
        {"'a' <> 'a'", "L:.F."},
        {"'abc' # 'ab'", "L:.F."},
        // numbers, dates and logicals compared
        {"1 < 2", "L:.T."},
        {"2 <= 2", "L:.T."},
        {"3 > 2", "L:.T."},
        {"3 >= 4", "L:.F."},
        {"1 = 1.00", "L:.T."},
        {"1 == 1", "L:.T."},
        {"1 != 2", "L:.T."},
        {"1 # 1", "L:.F."},
        {".T. > .F.", "L:.T."},
        {"STOD('20240102') > STOD('20240101')", "L:.T."},
        {"NIL == NIL", "L:.T."},
        {"NIL = 1", "L:.F."},
        {"1 != NIL", "L:.T."},
        // logical operators: .NOT. below the comparisons, .AND. above .OR., short-circuit
        {".T. .AND. .F.", "L:.F."},
        {".T. .OR. .F.", "L:.T."},
        {".NOT. .T.", "L:.F."},
        {"!.F.", "L:.T."},
        {".NOT. 1 = 2", "L:.T."},
        {"!1 == 2", "L:.T."},
        {".F. .AND. .T. .OR. .T.", "L:.T."},
        {".T. .OR. .T. .AND. .F.", "L:.T."},
        {".F. .AND. UNDEFINED_NAME_Q", "L:.F."},
        {".T. .OR. 1/0 = 1", "L:.T."},
        {"1 = 1 .and. 2 = 2", "L:.T."},
        {"1=1.AND.2=3", "L:.F."},
        // IIF and IF evaluate one branch only
        {"IIF(1 < 2, 'y', 'n')", "C:y"},
        {"IF(.F., 1, 2)", "N:2"},
        {"iif(.T., 1, 1/0)", "N:1"},
        {"IIF(.F., 1, )", "U:NIL"},
        // arrays and lists
        {"{1, 'a', {2}}", "A:{1,a,{2}}"},
        {"{}", "A:{}"},
        {"{1,,3}", "A:{1,NIL,3}"},
        {"{1,2,3}[2]", "N:2"},
        {"{{1,2},{3,4}}[2][1]", "N:3"},
        {"{{1,2},{3,4}}[2,2]", "N:4"},
        {"{10,20}[1.9]", "N:10"},
        {"(1, 2, 3)", "N:3"},
        {"1, 2", "N:2"},
        // code blocks: parameters, several expressions, blocks inside blocks
        {"EVAL({|x, y| x + y}, 2, 3)", "N:5"},
        {"EVAL({|| 1, 2})", "N:2"},
        {"EVAL({||})", "U:NIL"},
        {"EVAL({|x| EVAL({|y| x * y}, 3)}, 4)", "N:12"},
        {"EVAL({|a, b| b}, 1)", "U:NIL"},
        {"EVAL({|x| x := x + 1, x}, 1)", "N:2"},
        {"VALTYPE({|| 1})", "C:B"},
        {"EVAL(EVAL({|x| {|| x}}, 7))", "N:7"},
        {"{|| 5}:Eval()", "N:5"},
        {"EVAL({|a,b,c,d,e,f,g,h,i,j| j}, 1,2,3,4,5,6,7,8,9,10)", "N:10"},
        // assignment, compound assignment, ++ and --
        {"x := 5", "N:5"},
        {"x := 2, x += 3, x", "N:5"},
        {"x := 2, x *= 4", "N:8"},
        {"x := 7, x -= 2.5", "N:4.5"},
        {"x := 9, x /= 2", "N:4.50"},
        {"x := 9, x %= 4", "N:1"},
        {"x := 3, x ^= 2", "N:9.00"},
        {"x := 'a', x += 'b'", "C:ab"},
        {"x := 1, x++ + x", "N:3"},
        {"x := 1, ++x * 10", "N:20"},
        {"x := 5, x--, x", "N:4"},
        {"x := y := 3, x + y", "N:6"},
        {"a := {1,2}, a[2] := 9, a", "A:{1,9}"},
        {"a := {1}, a[1] += 4", "N:5"},
        {"a := {{0}}, a[1][1]++, a[1,1]", "N:1"},
        {"d := STOD('20240101'), ++d", "D:20240102"},
        // dates: arithmetic around month, year and leap-day ends
        {"STOD('20240228') + 1", "D:20240229"},
        {"STOD('20240229') + 1", "D:20240301"},
        {"1 + STOD('20231231')", "D:20240101"},
        {"STOD('20240101') - 1", "D:20231231"},
        {"STOD('20240301') - STOD('20240228')", "N:2"},
        {"STOD('20230301') - STOD('20230228')", "N:1"},
        {"STOD('99991231') + 1", "D:        "},
        {"EMPTY(CTOD(''))", "L:.T."},
        // functions by name, case-insensitive, missing arguments
        {"upper('ab')", "C:AB"},
        {"Len({1,2})", "N:2"},
        {"SUBSTR('abcdef', 2)", "C:bcdef"},
        {"SUBSTR('abcdef', , 2)", "C:ab"},
        {"VALTYPE()", "C:U"},
    };
    // The whole table is checked in one pass; the failure message carries the text of each failing
    // row.
    check(std::begin(cases), std::end(cases));
}

// Each row expects "E<gencode>/<subcode>". Rows under one heading share the gencode, and the
// subcode tells the operator or fault apart, for example 1081 for + and 1082 for - on wrong types.
// The last two rows show that unbounded recursion, through a block or a self-referring macro, ends
// as an error rather than a crash.
TEST(MacroEval, EachFaultRaisesItsError) {
    static const Case cases[] = {
        // zero division
        {"1/0", "E5/1340"},
        {"5%0", "E5/1341"},
        {"x := 1, x /= 0", "E5/1340"},
        // operands of the wrong type
        {"1 + 'a'", "E1/1081"},
        {"'a' - 1", "E1/1082"},
        {"'a' * 2", "E1/1083"},
        {"'a' / 2", "E1/1084"},
        {"{} % 2", "E1/1085"},
        {"'a' ^ 2", "E1/1088"},
        {"-'a'", "E1/1080"},
        {"STOD('') + STOD('')", "E1/1081"},
        {"1 < 'a'", "E1/1073"},
        {"1 <= 'a'", "E1/1074"},
        {"1 > 'a'", "E1/1075"},
        {"1 >= 'a'", "E1/1076"},
        {"1 = 'a'", "E1/1071"},
        {"1 == 'a'", "E1/1070"},
        {"1 != 'a'", "E1/1072"},
        {"{} = {}", "E1/1071"},
        {"1 $ 'a'", "E1/1109"},
        {".NOT. 1", "E1/1077"},
        {"1 .AND. .T.", "E1/1078"},
        {".T. .AND. 1", "E1/1078"},
        {"1 .OR. .T.", "E1/1079"},
        {"IIF(1, 2, 3)", "E1/1066"},
        {"x := 'a', x++", "E1/1086"},
        {"x := 'a', --x", "E1/1087"},
        // arrays
        {"{1,2}[3]", "E2/1132"},
        {"{1,2}[0]", "E2/1132"},
        {"{1,2}[-1]", "E2/1132"},
        {"5[1]", "E1/1068"},
        {"{1}['a']", "E1/1068"},
        {"a := {1}, a[5] := 1", "E2/1133"},
        {"a := 5, a[1] := 1", "E1/1069"},
        // names, functions, messages, aliases
        {"UNDEFINED_NAME_Q", "E14/1003"},
        {"M->UNDEFINED_NAME_Q", "E14/1003"},
        {"NO_SUCH_FUNCTION_Q()", "E12/1001"},
        {"5:foo", "E13/1004"},
        {"ALIASQ->FLD", "E15/1002"},
        {"ALIASQ->(1)", "E15/1002"},
        {"FIELD->NOFIELD", "E14/1003"},
        {"EVAL(5)", "E13/1004"},
        // texts too long
        {"REPLICATE('x', 20000000)", "E3/1234"},
        {"SPACE(2^40)", "E3/1234"},
        // syntax
        {"1 +", "E7/1449"},
        {"(1", "E7/1449"},
        {"'abc", "E7/1449"},
        {"1 2", "E7/1449"},
        {"", "E7/1449"},
        {"   ", "E7/1449"},
        {"5 := 3", "E7/1449"},
        {"{|x, x| x}", "E7/1449"},
        {"IIF(.T., 1)", "E7/1449"},
        {"a[1", "E7/1449"},
        {"f(1,", "E7/1449"},
        {"{1, 2", "E7/1449"},
        {".AND.", "E7/1449"},
        {"1 + * 2", "E7/1449"},
        {"x :=", "E7/1449"},
        {"1..2", "E7/1449"},
        {"§", "E7/1449"},
        {"++5", "E7/1449"},
        {"a->", "E7/1449"},
        {"&", "E7/1449"},
        // runaway recursion is an error, not a crash
        {"b := {|| EVAL(b)}, EVAL(b)", "E8/1300"},
        {"m := '&m', &m", "E8/1300"},
    };
    // Same checker as the previous test, since an error outcome is also just a string.
    check(std::begin(cases), std::end(cases));
}

TEST(MacroEval, ErrorObjectDescribesTheFault) {
    // Privates created while this test runs go with this scope when it ends.
    rt::PrivateScope scope;
    // Errors are expected to arrive as a rt::ThrownError, which the lambda below catches.
    rt::TryScope quiet;
    // Returns a copy of the error object carried by the thrown value. If nothing is thrown, it
    // records a failure and returns a default rt::Error, so the expectations that follow fail
    // instead of reading a missing object.
    auto caught = [](const char* text) {
        try {
            rt::macro::eval(text);
        } catch (const rt::ThrownError& e) {
            return *rt::as_error(e.error);
        }
        ADD_FAILURE() << text << " raised nothing";
        return rt::Error{};
    };
    // An unknown variable puts its name, upper-cased, in operation, allows a retry and names the
    // BASE subsystem.
    rt::Error e = caught("MissingVar");
    EXPECT_EQ(e.operation.text(), "MISSINGVAR");
    EXPECT_TRUE(e.canretry);
    EXPECT_EQ(e.subsystem.text(), "BASE");

    // An operator error names the operator and holds both operands in args as an array. It offers
    // a substitute value but no retry.
    e = caught("1 + 'a'");
    EXPECT_EQ(e.operation.text(), "+");
    ASSERT_TRUE(e.args.is_array());
    EXPECT_EQ(mtest::repr(e.args), "{1,a}");
    EXPECT_TRUE(e.cansubstitute);
    EXPECT_FALSE(e.canretry);

    e = caught("7 / 0");
    EXPECT_TRUE(e.cansubstitute);
    EXPECT_EQ(e.operation.text(), "/");

    // A missing function is reported under its upper-cased name, with the call's arguments in
    // args.
    e = caught("NoFunc_Q(1, 'b')");
    EXPECT_EQ(e.operation.text(), "NOFUNC_Q");
    EXPECT_EQ(mtest::repr(e.args), "{1,b}");

    // A syntax error is reported with the operation "&" and the whole source text as its only
    // argument.
    e = caught("1 +");
    EXPECT_EQ(e.operation.text(), "&");
    EXPECT_EQ(mtest::repr(e.args), "{1 +}");
}

// Each block installs a handler through test::RecordErrors, which lasts until the block's closing
// brace. The handler's return value decides the outcome: .T. retries, .F. takes the default, and
// any other value substitutes.
TEST(MacroEval, TheErrorBlockRetriesDefaultsOrSubstitutes) {
    rt::PrivateScope scope;
    // Counts the calls to the first handler, so the test can show that a substituted error is
    // raised only once.
    int calls = 0;
    {
        // Zero division answered with 0, as the system's handler does.
        test::RecordErrors eb([&](rt::Error& e) {
            ++calls;
            // Gencode 5 is answered with 0, so "1/0 + 5" becomes 0 + 5 = 5. Every other error gets
            // .F.
            return e.gencode == 5 ? rt::Value(0) : rt::Value(false);
        });
        EXPECT_EQ(mtest::repr(rt::macro::eval("1/0 + 5")), "5");
        EXPECT_EQ(calls, 1);
    }
    {
        // A missing variable created by the handler, then retried.
        test::RecordErrors eb([&](rt::Error& e) {
            // On a name error (gencode 14), it declares a public of the missing name holding 41.
            // Returning .T. retries the read, so "LATE_VAR + 1" gives 42.
            if (e.gencode == 14) rt::public_declare(e.operation.text(), rt::Value(41));
            return rt::Value(true);
        });
        EXPECT_EQ(mtest::repr(rt::macro::eval("LATE_VAR + 1")), "42");
    }
    {
        // A missing function retried until the handler gives up; TRIES counts.
        int tries = 0;
        test::RecordErrors eb([&](rt::Error& e) {
            tries = e.tries;
            // Tries 1 and 2 return .T. and retry. Try 3 returns .F., the call yields NIL, and
            // tries ends at 3.
            return rt::Value(e.tries < 3);
        });
        EXPECT_TRUE(rt::macro::eval("NO_FUNC_Q()").is_nil());
        EXPECT_EQ(tries, 3);
    }
    {
        // Substitutes: for a function, an operator, an array element, a syntax error.
        test::RecordErrors eb([](rt::Error& e) { return rt::Value(e.gencode * 100); });
        // The substitute is gencode × 100. A missing function (12) gives 1200, and a wrong-type +
        // (1) gives 100. A bad index (2) gives 200, and the following + 1 makes 201. A syntax
        // error (7) gives 700, and UPPER given a number (1) gives 100.
        EXPECT_EQ(mtest::repr(rt::macro::eval("NO_FUNC_Q()")), "1200");
        EXPECT_EQ(mtest::repr(rt::macro::eval("1 + 'a'")), "100");
        EXPECT_EQ(mtest::repr(rt::macro::eval("{1}[2] + 1")), "201");
        EXPECT_EQ(mtest::repr(rt::macro::eval("1 +")), "700");
        EXPECT_EQ(mtest::repr(rt::macro::eval("UPPER(1)")), "100");
    }
    {
        // Default (.F.) for an error that offers no retry: the operation yields NIL.
        test::RecordErrors eb([](rt::Error&) { return rt::Value(false); });
        // With .F. for an error that allows no retry, the failing index or the missing name yields
        // NIL.
        EXPECT_TRUE(rt::macro::eval("{1}[2]").is_nil());
        EXPECT_TRUE(rt::macro::eval("MISSING_Q").is_nil());
    }
}

TEST(MacroEval, BreakInsideAnEvaluationUnwindsToTheBreakOutBlock) {
    // The calculator's way: its error block breaks out of the evaluation.
    test::RecordErrors eb([](rt::Error&) -> rt::Value { rt::do_break(); });
    // Set only by the second lambda of rt::sequence, which receives the value of the break.
    bool failed = false;
    // The handler calls rt::do_break, so the evaluation is left and the break value goes to the
    // second lambda. The same path is taken for an operator error here and for a syntax error
    // below.
    rt::sequence([&] { rt::macro::eval("2 + 'x'"); }, [&](const rt::Value&) { failed = true; });
    EXPECT_TRUE(failed);
    failed = false;
    rt::sequence([&] { rt::macro::eval("2 +* 3"); }, [&](const rt::Value&) { failed = true; });
    EXPECT_TRUE(failed);
}

TEST(MacroEval, CompiledBlockEvaluatesWithoutParsingAgain) {
    rt::PrivateScope scope;
    // NAMT starts at 150, which lies between 100 and 1000.
    scope.declare("NAMT", rt::Value(150));
    rt::BlockPtr b = rt::macro::compile_block("{|lim| NAMT > lim .AND. NAMT < 1000}");
    // A snapshot taken after compiling. If any later evaluation parsed the text again, the count
    // would rise.
    std::size_t compiled = rt::macro::compile_count();
    // 150 > 100 .AND. 150 < 1000 is true. With lim 200, the first test fails.
    EXPECT_TRUE(rt::eval_block(b, {rt::Value(100)}).log());
    EXPECT_FALSE(rt::eval_block(b, {rt::Value(200)}).log());
    // The block reads NAMT at each evaluation, so with 2000 the check NAMT < 1000 fails.
    rt::var_set("NAMT", rt::Value(2000));
    EXPECT_FALSE(rt::eval_block(b, {rt::Value(100)}).log());
    for (int i = 0; i < 100; ++i) rt::eval_block(b, {rt::Value(i)});
    // The 103 evaluations above left the compile count unchanged.
    EXPECT_EQ(rt::macro::compile_count(), compiled);

    // A plain expression becomes a block without parameters; a condition
    // text over a field object as "{|g| ...}".
    rt::BlockPtr plain = rt::macro::compile_block("NAMT * 2");
    // Text without "{|...|" becomes a block with no parameters. With NAMT now 2000, it gives 4000.
    EXPECT_EQ(mtest::repr(rt::eval_block(plain)), "4000");
    rt::BlockPtr cond = rt::macro::compile_block("{|g| g[1] > 0}");
    EXPECT_TRUE(rt::eval_block(cond, {rt::Value::array({rt::Value(3)})}).log());

    // The block belongs to the procedure that compiled it.
    rt::ProcFrame f("SET_FILT", "obr", 10);
    // Compiled while the frame for SET_FILT is active, so that procedure is recorded as the
    // block's owner.
    rt::BlockPtr owned = rt::macro::compile_block("{|| PROCNAME(0)}");
    EXPECT_EQ(owned->owner, "SET_FILT");
    rt::Value got = rt::eval_block(owned);
    // PROCNAME(0) inside the block reports the owner with a "(b)" prefix.
    EXPECT_EQ(got.text(), "(b)SET_FILT");
}

TEST(MacroEval, ByReferenceArgumentsReachTheVariable) {
    rt::PrivateScope scope;
    // Registers SETREF_Q, which writes 99 through the reference passed as its first argument and
    // returns NIL.
    rt::register_func(
        "SETREF_Q",
        [](rt::Args& a) {
            a.set_ref(0, rt::Value(99));
            return rt::Value();
        },
        "macro_eval_test.cpp");
    // "@r" passes r by reference, so after the call r holds 99.
    EXPECT_EQ(mtest::repr(rt::macro::eval("r := 1, SETREF_Q(@r), r")), "99");
    // A block parameter can itself be passed on by reference to a function.
    EXPECT_EQ(mtest::repr(rt::macro::eval("EVAL({|p| SETREF_Q(@p), p}, 1)")), "99");
    // A block parameter that was passed by reference writes through.
    EXPECT_EQ(mtest::repr(rt::macro::eval("q := 1, EVAL({|p| p := 5}, @q), q")), "5");
}

TEST(MacroEval, MessagesGoToObjects) {
    rt::PrivateScope scope;
    // An error with gencode 21, the given description and DBUSEAREA as its operation.
    rt::Error err = rt::new_error(21, "Open error", "DBUSEAREA");
    err.oscode = 32;
    // Declared as OERR but written as oErr in the texts, since names are case-insensitive.
    scope.declare("OERR", rt::Value(rt::error_object(err)));
    EXPECT_EQ(mtest::outcome("oErr:GenCode"), "N:21");
    // "DBUSEAREA = 'DBUSE'" holds because = with text compares only up to the length of the right
    // side while exact comparison is off.
    EXPECT_EQ(mtest::outcome("oErr:osCode == 32 .AND. oErr:operation = 'DBUSE'"), "L:.T.");
    // Cargo is writable through a message, and its array can then be indexed.
    EXPECT_EQ(mtest::outcome("oErr:cargo := {1, 2}, oErr:Cargo[2]"), "N:2");
    EXPECT_EQ(mtest::outcome("oErr:ClassName()"), "C:ERROR");
    EXPECT_EQ(mtest::outcome("'abc':ClassName()"), "C:CHARACTER");
}

// rt::macro::literal must produce text that evaluates back to the same type and value. This
// includes quotes of every kind, blank and empty texts, decimals, empty dates, logicals and NIL.
TEST(MacroEval, LiteralsStandForExactlyTheirValue) {
    // How SETFILTER writes a typed value into a filter text.
    rt::Value values[] = {
        rt::Value("it's"),
        rt::Value("say \"hi\""),
        rt::Value("both ' and \" and ]"),
        rt::Value("  "),
        rt::Value(""),
        rt::Value(-12.50, 2),
        rt::Value(7),
        rt::Value(rt::Date{2460311}),
        rt::Value(rt::Date{}),
        rt::Value(true),
        rt::Value(),
    };
    for (const auto& v : values) {
        // The literal's text is also the failure message, so a bad quoting shows itself.
        std::string text = rt::macro::literal(v);
        // A fresh scope for each value, so an error from one round trip reaches the test as a
        // failure of that row alone.
        rt::TryScope quiet;
        rt::Value back = rt::macro::eval(text);
        EXPECT_EQ(back.type(), v.type()) << text;
        EXPECT_EQ(mtest::repr(back), mtest::repr(v)) << text;
        // Texts are also compared as raw strings, so every character, spaces included, must come
        // back.
        if (v.is_text()) {
            EXPECT_EQ(back.text(), v.text()) << text;
        }
    }
    // Spliced into a filter, a value cannot end its literal early.
    rt::PrivateScope scope;
    // NAME holds "x", the same as the start of the spliced value.
    scope.declare("NAME", rt::Value("x"));
    rt::TryScope quiet;
    // Had the quote inside the value closed the literal, the text would read NAME = 'x' .OR. .T.
    // .OR. '' .AND. .F., which is true because .AND. binds first. Quoted whole, it compares NAME
    // with the full value and .AND. .F. makes the result false.
    std::string filter = "NAME = " + rt::macro::literal(rt::Value("x' .OR. .T. .OR. '")) + " .AND. .F.";
    EXPECT_FALSE(rt::macro::eval(filter).log());
}

TEST(MacroEval, DeepRecursionLeavesTheEvaluatorUsable) {
    rt::PrivateScope scope;
    // Three rounds show that each overflow leaves the evaluator able to raise the same error again
    // and to answer a type query.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mtest::outcome("b := {|| EVAL(b)}, EVAL(b)"), "E8/1300");
        EXPECT_EQ(rt::macro::type_of("EVAL(b)"), "UI");
    }
    // Recursion that ends well short of the limit still works.
    rt::macro::eval("f := {|n| IIF(n <= 1, 1, n * EVAL(f, n - 1))}");
    // 10! = 3628800
    EXPECT_EQ(mtest::repr(rt::macro::eval("EVAL(f, 10)")), "3628800");
}

// Each row gives the expected outcome with exact comparison off and with it on. Under the inexact
// setting, 'abc' = 'ab' holds because only the right side's length is compared. Under exact
// comparison, it fails, and the same setting makes ASCAN stop finding the prefix.
TEST(MacroEval, TextEqualityFollowsTheExactSetting) {
    struct Row {
        const char* text;
        const char* inexact;
        const char* exact;
    } const rows[] = {
        {"'abc' = 'ab'", "L:.T.", "L:.F."},  {"'ab' = 'ab  '", "L:.F.", "L:.T."},
        {"'ab  ' = 'ab'", "L:.T.", "L:.T."}, {"'abc' != 'ab'", "L:.F.", "L:.T."},
        {"'abc' == 'ab'", "L:.F.", "L:.F."}, {"'ab ' == 'ab'", "L:.F.", "L:.F."},
        {"'abc' > 'ab'", "L:.F.", "L:.T."},  {"ASCAN({'abc'}, 'ab')", "N:1", "N:0"},
    };
    for (const auto& r : rows) {
        // Both settings are set explicitly for every row, so the outcome does not depend on the
        // setting left by an earlier row or test.
        rt::set(rt::set_no::Exact, rt::Value(false));
        EXPECT_EQ(mtest::outcome(r.text), r.inexact) << r.text << " exact off";
        rt::set(rt::set_no::Exact, rt::Value(true));
        EXPECT_EQ(mtest::outcome(r.text), r.exact) << r.text << " exact on";
    }
}
