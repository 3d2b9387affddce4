# make run   install what is missing, configure, build, start the program
# make test  install what is missing, configure, build, run every test
BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= $(shell nproc)
GENERATOR := -G Ninja

# ccache shares its cache between clones in different folders
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all setup configure build run test test-sanitize clean

all: build

setup:
	@echo "== setup: checking system packages"
	@bash scripts/setup.sh || { echo "make: setup failed (see above)"; exit 1; }

configure: setup
	@echo "== configure: $(BUILD)"
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
		|| { echo "make: cmake configure failed"; exit 1; }

build: configure
	@echo "== build: $(BUILD) with $(JOBS) jobs"
	@cmake --build $(BUILD) -j $(JOBS) || { echo "make: build failed"; exit 1; }

run: build
	@echo "== run: $(BUILD)/VellastroPro"
	@args=""; \
	if [ "$$QT_QPA_PLATFORM" = offscreen ] || \
	   { [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; }; then \
		echo "   (no display: running headless on Qt's offscreen platform, playing samples/hello.mcr)"; \
		export QT_QPA_PLATFORM=offscreen; args=samples/hello.mcr; fi; \
	./$(BUILD)/VellastroPro $$args || { echo "make: VellastroPro exited with an error"; exit 1; }

test: build
	@echo "== test: ctest in $(BUILD)"
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) \
		|| { echo "make: tests failed"; exit 1; }

# The test programs built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	@echo "== sanitizer build: $(SAN_BUILD)"
	@cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLASTRO_SANITIZE=ON >/dev/null \
		|| { echo "make: cmake configure (sanitizers) failed"; exit 1; }
	@cmake --build $(SAN_BUILD) -j $(JOBS) || { echo "make: sanitizer build failed"; exit 1; }
	@cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) \
		|| { echo "make: sanitizer tests failed"; exit 1; }

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
