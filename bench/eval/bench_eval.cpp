// A filter as the table layer runs it: a code block compiled once from text,
// evaluated for each record, against the same test written in C++. Prints
// the time per evaluation of each and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/text.h"
#include "rt/value.h"

namespace {

constexpr int kEvals = 1000000;

struct Record {
    double summa;
    std::string kod;
};

// 1000 records; about a third pass the filter.
const std::vector<Record>& records() {
    static const std::vector<Record> r = [] {
        std::vector<Record> v;
        for (int i = 0; i < 1000; ++i) v.push_back({static_cast<double>((i * 37) % 1500), i % 3 ? "AB" : "BC"});
        return v;
    }();
    return r;
}

// The filter: SUMMA > 100 .AND. SUMMA < 1000 .AND. KOD = "A" (text "=" as the
// language has it: the left text begins with the right one).
bool cxx_filter(const Record& r) { return r.summa > 100 && r.summa < 1000 && r.kod.compare(0, 1, "A") == 0; }

const char* const kFilter = "{|| SUMMA > 100 .AND. SUMMA < 1000 .AND. KOD = 'A'}";

void BM_Cxx(benchmark::State& state) {
    const auto& recs = records();
    std::size_t i = 0;
    long passed = 0;
    for (auto _ : state) {
        const Record& r = recs[i++ % recs.size()];
        benchmark::DoNotOptimize(&r);
        bool ok = cxx_filter(r);
        benchmark::DoNotOptimize(ok);
        passed += ok;
    }
    state.counters["passed"] = static_cast<double>(passed);
}

// The fields of the current record reach the block through the field hooks,
// as the table layer will plug them in: by name, and (with `handles`) by the
// handle a name resolves to once.
const Record* g_current = nullptr;

rt::macro::FieldStatus read_field(int id, rt::Value& out) {
    if (!g_current) return rt::macro::FieldStatus::NoField;
    if (id == 0) out.set_number(g_current->summa, 2);
    else if (id == 1) out.set_text(g_current->kod);
    else return rt::macro::FieldStatus::NoField;
    return rt::macro::FieldStatus::Ok;
}

int field_id(std::string_view name) { return name == "SUMMA" ? 0 : name == "KOD" ? 1 : -1; }

void install_fields(bool handles = true) {
    rt::macro::FieldHooks h;
    h.get = [](std::string_view alias, std::string_view name, rt::Value& out) {
        if (!alias.empty()) return rt::macro::FieldStatus::NoField;
        return read_field(field_id(name), out);
    };
    if (handles) {
        h.resolve = field_id;
        h.read = read_field;
    }
    rt::macro::set_field_hooks(h);
}

void run_fields(benchmark::State& state, bool handles) {
    install_fields(handles);
    rt::BlockPtr filter = rt::macro::compile_block(kFilter);
    std::size_t parsed = rt::macro::compile_count();
    const auto& recs = records();
    std::size_t i = 0;
    long passed = 0;
    rt::Args none;
    for (auto _ : state) {
        g_current = &recs[i++ % recs.size()];
        bool ok = filter->fn(none).log();
        benchmark::DoNotOptimize(ok);
        passed += ok;
    }
    if (rt::macro::compile_count() != parsed) state.SkipWithError("the block was parsed again");
    state.counters["passed"] = static_cast<double>(passed);
    rt::macro::set_field_hooks({});
}

void BM_BlockFields(benchmark::State& state) { run_fields(state, true); }
void BM_BlockFieldsByName(benchmark::State& state) { run_fields(state, false); }

// Field-like private variables, set from the record before each evaluation.
void BM_BlockPrivates(benchmark::State& state) {
    rt::PrivateScope scope;
    rt::Cell summa = scope.declare("SUMMA");
    rt::Cell kod = scope.declare("KOD");
    rt::BlockPtr filter = rt::macro::compile_block(kFilter);
    std::size_t parsed = rt::macro::compile_count();
    const auto& recs = records();
    std::size_t i = 0;
    long passed = 0;
    rt::Args none;
    for (auto _ : state) {
        const Record& r = recs[i++ % recs.size()];
        *summa = rt::Value(r.summa, 2);
        *kod = rt::Value(r.kod);
        bool ok = filter->fn(none).log();
        benchmark::DoNotOptimize(ok);
        passed += ok;
    }
    if (rt::macro::compile_count() != parsed) state.SkipWithError("the block was parsed again");
    state.counters["passed"] = static_cast<double>(passed);
}

// The same block through rt::eval_block, with its call-stack frame, as
// DBSETFILTER and the field-entry reader call it.
void BM_EvalBlockFields(benchmark::State& state) {
    install_fields();
    rt::BlockPtr filter = rt::macro::compile_block(kFilter);
    const auto& recs = records();
    std::size_t i = 0;
    long passed = 0;
    for (auto _ : state) {
        g_current = &recs[i++ % recs.size()];
        bool ok = rt::eval_block(filter).log();
        benchmark::DoNotOptimize(ok);
        passed += ok;
    }
    state.counters["passed"] = static_cast<double>(passed);
    rt::macro::set_field_hooks({});
}

// For contrast: parsing the text anew for every evaluation.
void BM_ParseEachTime(benchmark::State& state) {
    install_fields();
    const auto& recs = records();
    std::size_t i = 0;
    for (auto _ : state) {
        g_current = &recs[i++ % recs.size()];
        rt::macro::CompiledPtr c = rt::macro::try_compile("SUMMA > 100 .AND. SUMMA < 1000 .AND. KOD = 'A'");
        bool ok = rt::macro::run(c).log();
        benchmark::DoNotOptimize(ok);
    }
    rt::macro::set_field_hooks({});
}

constexpr int kRepeats = 5;
BENCHMARK(BM_Cxx)->Iterations(kEvals)->Repetitions(kRepeats);
BENCHMARK(BM_BlockFields)->Iterations(kEvals)->Repetitions(kRepeats);
BENCHMARK(BM_BlockFieldsByName)->Iterations(kEvals)->Repetitions(kRepeats);
BENCHMARK(BM_BlockPrivates)->Iterations(kEvals)->Repetitions(kRepeats);
BENCHMARK(BM_EvalBlockFields)->Iterations(kEvals)->Repetitions(kRepeats);
BENCHMARK(BM_ParseEachTime)->Iterations(kEvals / 10);

// Prints the usual table and keeps each benchmark's time per evaluation.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Processor time, not elapsed time: on a shared machine the elapsed
        // time counts whatever else ran meanwhile, and unevenly between the
        // variants of one run. Each variant runs several times; the best of
        // its runs is the figure, the one least disturbed by other work.
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double t = r.GetAdjustedCPUTime();
            auto [it, fresh] = ns.emplace(r.run_name.function_name, t);
            if (!fresh && t < it->second) it->second = t;
        }
    }
    std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto at = [&](const char* name) {
        auto it = rep.ns.find(name);
        return it == rep.ns.end() ? 0.0 : it->second;
    };
    double cxx = at("BM_Cxx");
    if (cxx <= 0) return 0;
    std::printf(
        "\nfilter evaluated %d times; processor ns per evaluation (best of %d runs), and the ratio to plain C++:\n",
        kEvals, kRepeats);
    const char* rows[][2] = {{"BM_BlockFields", "compiled block, fields by handle"},
                             {"BM_BlockFieldsByName", "compiled block, fields by name"},
                             {"BM_BlockPrivates", "compiled block, private variables"},
                             {"BM_EvalBlockFields", "compiled block through eval_block (frame)"},
                             {"BM_ParseEachTime", "text parsed for every evaluation"}};
    std::printf("  %-44s %9.2f ns\n", "plain C++", cxx);
    for (const auto& row : rows) {
        double t = at(row[0]);
        if (t > 0) std::printf("  %-44s %9.2f ns  ratio %7.1f\n", row[1], t, t / cxx);
    }
    return 0;
}
