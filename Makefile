# make run            install what is missing, configure, build, start the program
# make test           install what is missing, configure, build, run every test (one by one, then
#                     each program whole and shuffled)
# make test-stress    every test program whole and shuffled on two busy cores, a deep TMPDIR, three rounds
# make test-sanitize  the test programs with AddressSanitizer and UBSan, each run whole and shuffled
#                     (make build-sanitize: only their build)
# make fuzz           the fuzz targets, each for FUZZ_SECONDS on its seed corpus
# make bench          the benchmarks, each pinned to one core, with their tables of ratios
# make time-to-air    a take, a swap and a paused cut's release timed from the key press to the program
#                     window's new picture on a virtual X display (bench/time_to_air)
# make key-cost       the program's processor time a key typed into a title at an operator's pace
#                     on a virtual X display, against the same with the typefaces kept (bench/key_cost)
# make tsan-worker    the effect worker alone under ThreadSanitizer, 10,000 random cycles, the reveal's
#                     handshake, the crawl's and roll's job and the motion job's holds and
#                     cancels; then the timecode reader on a socat pty pair, random start and cancel cycles;
#                     then the comm channel's queued writer (replies from two threads, drops, relistens)
BUILD        ?= build
SAN_BUILD    ?= build-san
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# Debug information of the optimised build: -g (full) or -gline-tables-only (CI)
DEBUG_INFO   ?= -g
GENERATOR    := -G Ninja

# ccache shares its cache between clones in different folders
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# the tests' precompiled headers are cached too
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all setup configure build run test test-stress configure-sanitize build-sanitize test-sanitize fuzz fuzz-corpus fuzz-corpus-test bench time-to-air key-cost tsan-worker unity-groups clean

all: build

setup:
	@echo "== setup: checking system packages"
	@bash scripts/setup.sh || { echo "make: setup failed (see above)"; exit 1; }

# Both builds use clang: with its precompiled headers it builds this tree in less than half
# the time GCC takes, which keeps CI on two cores within its half hour.
configure: setup
	@echo "== configure: $(BUILD)"
	@if [ -f $(BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' $(BUILD)/CMakeCache.txt; then \
		echo "   ($(BUILD) was made with another compiler: made afresh)"; rm -rf $(BUILD); fi
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DVELLASTRO_DEBUG_INFO=$(DEBUG_INFO) >/dev/null \
		|| { echo "make: cmake configure failed"; exit 1; }

build: configure
	@echo "== build: $(BUILD) with $(JOBS) jobs"
	@started=$$(date +%s); cmake --build $(BUILD) -j $(JOBS) || { echo "make: build failed"; exit 1; }; \
		echo "== built $(BUILD) in $$(( $$(date +%s) - started )) s"

# Without a display `make run` plays this macro headless in $(BUILD)/ with a profile of its
# own there ($(BUILD)/run-profile: settings, macros, log), so what it does depends on no
# earlier run; the lower third it renders is left as $(BUILD)/lower_third.tga.
RUN_MACRO ?= samples/lower_third.mcr
# With a display the program opens this file: the lower third in the preview window, ready
# to be typed into.
RUN_DISPLAY_FILE ?= samples/lower_third_edit.mcr

run: build
	@echo "== run: $(BUILD)/VellastroPro"
	@args="$(abspath $(RUN_DISPLAY_FILE))"; headless=""; \
	if [ "$$QT_QPA_PLATFORM" = offscreen ] || \
	   { [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; }; then \
		echo "   (no display: running headless on Qt's offscreen platform, playing $(RUN_MACRO) in $(BUILD)/)"; \
		profile="$(abspath $(BUILD))/run-profile"; \
		export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$$profile/config" XDG_DATA_HOME="$$profile/data" \
			XDG_STATE_HOME="$$profile/state" XDG_CACHE_HOME="$$profile/cache"; \
		args="$(abspath $(RUN_MACRO))"; headless=1; rm -f $(BUILD)/lower_third.tga; fi; \
	cd $(BUILD) && ./VellastroPro $$args || { echo "make: VellastroPro exited with an error"; exit 1; }; \
	if [ -n "$$headless" ] && [ -f lower_third.tga ]; then echo "   the picture: $(BUILD)/lower_third.tga"; fi

# Every test suite in a process of its own, then every test program whole and shuffled (a
# test that leaves state behind for the next fails there; a failure names the seed).
# TEST_WHOLE=0 leaves out the whole runs: CI runs every program whole and shuffled in the
# sanitizer build instead, which is where that check finds the most.
TEST_WHOLE   ?= 1
# Suites that wait on the program (a macro's pause, a process ending) hold a slot without
# using its core: ctest runs twice as many suites as there are jobs.
test: build
	@echo "== test: ctest in $(BUILD)"
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $$(( 2 * $(JOBS) )) \
		|| { echo "make: tests failed"; exit 1; }
	@if [ "$(TEST_WHOLE)" != 0 ]; then \
		bash scripts/run_test_programs.sh $(BUILD) $(JOBS) || { echo "make: tests failed run whole"; exit 1; }; fi

# Every test program whole and shuffled as a slow, busy CI machine runs them: pinned to two
# cores (STRESS_CORES) that two busy loops also hold, TMPDIR 217 characters deep, for
# STRESS_ROUNDS rounds with new seeds; each failure is printed with its seed and the command
# that replays it. Too long for CI: run it before a stop that touched tests, timers, threads
# or start-up.
STRESS_ROUNDS ?= 3
test-stress: build
	@bash scripts/test_stress.sh $(BUILD) $(STRESS_ROUNDS) || { echo "make: tests failed under stress"; exit 1; }

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer holds the test
# programs and the fuzz targets (libFuzzer needs clang): the code is compiled once for both.
# Its debug information is line tables only: enough for the sanitizers' reports to name
# files and lines, at a fraction of the compile time and disk of full information. The
# program's code is compiled with -O1, the level the sanitizers are made for: unoptimised,
# the pixel loops made the test programs many times slower than in the normal build;
# the tests' own code stays unoptimised (tests/CMakeLists.txt), as it compiles faster so.
configure-sanitize: setup
	@echo "== configure: $(SAN_BUILD) (clang, sanitizers, fuzz targets)"
	@if [ -f $(SAN_BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' $(SAN_BUILD)/CMakeCache.txt; then \
		echo "   ($(SAN_BUILD) was made with another compiler: made afresh)"; rm -rf $(SAN_BUILD); fi
	@cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
		-DVELLASTRO_SANITIZE=ON -DVELLASTRO_FUZZ=ON -DVELLASTRO_BENCH=OFF >/dev/null \
		|| { echo "make: cmake configure (sanitizers) failed"; exit 1; }

build-sanitize: configure-sanitize
	@echo "== sanitizer build: $(SAN_BUILD) with $(JOBS) jobs"
	@started=$$(date +%s); cmake --build $(SAN_BUILD) -j $(JOBS) || { echo "make: sanitizer build failed"; exit 1; }; \
		echo "== built $(SAN_BUILD) in $$(( $$(date +%s) - started )) s"

# Each test program runs whole, as one process, in a shuffled order: what ctest's process
# per test would hide (state one test leaves for the next) fails here. test_app, the
# longest (two thirds of the processor time of them all), runs as one process per job (at
# least two), each with its share of the suites, whole and shuffled: as two halves on eight
# cores it kept six of them idle for the last two thirds of the run. It waits a little on
# the programs it starts, so one program more than there are jobs runs at a time.
SAN_TEST_PARTS ?= test_app=$(shell j=$(JOBS); echo $$(( j < 2 ? 2 : j )))
SAN_TEST_JOBS  ?= $(shell echo $$(( $(JOBS) + 1 )))
test-sanitize: build-sanitize
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan_suppressions.txt RUN_PARTS="$(SAN_TEST_PARTS)" \
		bash scripts/run_test_programs.sh $(SAN_BUILD) $(SAN_TEST_JOBS) || { echo "make: sanitizer tests failed"; exit 1; }

fuzz: configure-sanitize
	@echo "== fuzz targets: $(SAN_BUILD) with $(JOBS) jobs"
	@cmake --build $(SAN_BUILD) -j $(JOBS) --target fuzz_targets || { echo "make: fuzz build failed"; exit 1; }
	@bash scripts/run_fuzz.sh $(SAN_BUILD) $(FUZZ_SECONDS) $(JOBS) || { echo "make: fuzzing found a fault"; exit 1; }

# The benchmarks are built only here (a test build does not need them) and each runs pinned
# to one core, with settings, data, state, cache, runtime and temporary folders of its own
# (nothing of the user's is read or written); every program prints its table of ratios against its goals, and at the end one
# table gathers the goals of them all (each side's fastest of its interleaved rounds).
BENCH_CORE ?= 1
bench: configure
	@cmake -S . -B $(BUILD) -DVELLASTRO_BENCH=ON >/dev/null || { echo "make: cmake configure failed"; exit 1; }
	@echo "== build: $(BUILD) with the benchmarks"
	@started=$$(date +%s); cmake --build $(BUILD) -j $(JOBS) || { echo "make: build failed"; exit 1; }; \
		echo "== built $(BUILD) in $$(( $$(date +%s) - started )) s"
	@status=0; table="$(abspath $(BUILD))/bench_table.txt"; rm -f "$$table"; \
	for b in $(BUILD)/bench/bench_*; do \
		[ -f "$$b" ] && [ -x "$$b" ] || continue; \
		echo "== $$(basename $$b) (core $(BENCH_CORE))"; \
		bus=""; case "$$b" in *bench_dbus_bench) bus="dbus-run-session --";; esac; \
		own="$$(mktemp -d)"; mkdir -m 700 "$$own/config" "$$own/data" "$$own/state" "$$own/cache" "$$own/runtime" "$$own/tmp"; \
		env -u VELLASTRO_MACHINE_DIR XDG_CONFIG_HOME="$$own/config" XDG_DATA_HOME="$$own/data" XDG_STATE_HOME="$$own/state" \
		XDG_CACHE_HOME="$$own/cache" XDG_RUNTIME_DIR="$$own/runtime" TMPDIR="$$own/tmp" \
		BENCH_TABLE="$$table" QT_QPA_PLATFORM=offscreen $$bus taskset -c $(BENCH_CORE) "$$b" \
			--benchmark_filter=-AllCores || { echo "make: $$(basename $$b) failed"; status=1; }; \
		rm -rf "$$own"; \
	done; \
	all="$(abspath $(BUILD))/bench_all_cores.txt"; rm -f "$$all"; \
	for b in $(BUILD)/bench/bench_*; do \
		[ -f "$$b" ] && [ -x "$$b" ] || continue; \
		QT_QPA_PLATFORM=offscreen "$$b" --benchmark_list_tests --benchmark_filter=AllCores 2>/dev/null \
			| grep -q AllCores || continue; \
		echo "== $$(basename $$b), the rows of all cores (cores 0-$$(( $$(nproc) - 1 )))"; \
		own="$$(mktemp -d)"; mkdir -m 700 "$$own/config" "$$own/data" "$$own/state" "$$own/cache" "$$own/runtime" "$$own/tmp"; \
		env -u VELLASTRO_MACHINE_DIR XDG_CONFIG_HOME="$$own/config" XDG_DATA_HOME="$$own/data" XDG_STATE_HOME="$$own/state" \
		XDG_CACHE_HOME="$$own/cache" XDG_RUNTIME_DIR="$$own/runtime" TMPDIR="$$own/tmp" \
		BENCH_TABLE="$$all" QT_QPA_PLATFORM=offscreen taskset -c 0-$$(( $$(nproc) - 1 )) "$$b" \
			--benchmark_filter=AllCores || { echo "make: $$(basename $$b) failed"; status=1; }; \
		rm -rf "$$own"; \
	done; \
	echo; echo "== every goal, core $(BENCH_CORE): the fastest of interleaved rounds of each side, their ratio"; \
	printf "%-60s %10s %10s %7s %6s\n" "goal" "ours" "peer" "ratio" "limit"; \
	[ -f "$$table" ] && cat "$$table"; \
	if [ -f "$$all" ]; then echo; echo "== beside them, ours on all $$(nproc) cores (no goal: the goals are one thread's)"; \
		cat "$$all"; fi; exit $$status

# Not pinned: the program and the X server it draws on are what is timed, each on its own.
time-to-air: configure
	@cmake -S . -B $(BUILD) -DVELLASTRO_BENCH=ON >/dev/null || { echo "make: cmake configure failed"; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS) --target time_to_air || { echo "make: build failed"; exit 1; }
	@$(BUILD)/bench/time_to_air

# Not pinned either: the program's processor time a key typed through the X server.
key-cost: configure
	@cmake -S . -B $(BUILD) -DVELLASTRO_BENCH=ON >/dev/null || { echo "make: cmake configure failed"; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS) --target key_cost || { echo "make: build failed"; exit 1; }
	@$(BUILD)/bench/key_cost

tsan-worker: configure
	@bash scripts/tsan_effect_thread.sh $(CURDIR)/build-tsan || { echo "make: the effect worker failed under ThreadSanitizer"; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS) --target platform >/dev/null || { echo "make: platform build failed"; exit 1; }
	@bash scripts/tsan_timecode_reader.sh $(CURDIR)/build-tsan $(CURDIR)/$(BUILD) || { echo "make: the timecode reader failed under ThreadSanitizer"; exit 1; }
	@bash scripts/tsan_comm_writer.sh $(CURDIR)/build-tsan $(CURDIR)/$(BUILD) || { echo "make: the comm channel's writer failed under ThreadSanitizer"; exit 1; }

# Adds to fuzz/corpus/ the seeds the corpus maker (fuzz/tools/make_corpus.cpp) writes from
# real objects, for the targets named: make fuzz-corpus FUZZ_TARGET="archive effect_doc".
# Only seeds not there yet are added (commit them); committed seeds are never rewritten or
# deleted, and the corpora of the targets not named are not touched. Without FUZZ_TARGET, or
# with FUZZ_DRY_RUN=1, it only tells what it would add. make fuzz-corpus-test checks that
# on a copy of the corpora.
FUZZ_TARGET  ?=
FUZZ_DRY_RUN ?=
fuzz-corpus: configure
	@cmake --build $(BUILD) -j $(JOBS) --target make_fuzz_corpus || { echo "make: corpus maker build failed"; exit 1; }
	@bash scripts/fuzz_corpus.sh $(if $(FUZZ_DRY_RUN),--dry-run) $(BUILD)/make_fuzz_corpus . $(FUZZ_TARGET) \
		|| { echo "make: adding fuzz seeds failed"; exit 1; }

fuzz-corpus-test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target make_fuzz_corpus || { echo "make: corpus maker build failed"; exit 1; }
	@bash scripts/fuzz_corpus_test.sh $(BUILD)/make_fuzz_corpus . || { echo "make: the corpus script failed its test"; exit 1; }

# Writes cmake/unity_groups.cmake afresh (commit what changes): which sources of a target may
# be compiled together as one. It reads the objects of a build without grouping and without
# optimisation, made in $(NOUNITY_BUILD) (delete it afterwards, it is large).
NOUNITY_BUILD ?= build-nounity
unity-groups: setup
	@echo "== configure: $(NOUNITY_BUILD) (each source alone, -O0)"
	@cmake -S . -B $(NOUNITY_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DVELLASTRO_UNITY=OFF >/dev/null \
		|| { echo "make: cmake configure failed"; exit 1; }
	@cmake --build $(NOUNITY_BUILD) -j $(JOBS) || { echo "make: build failed"; exit 1; }
	@python3 scripts/unity_groups.py $(NOUNITY_BUILD) || { echo "make: grouping failed"; exit 1; }

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
