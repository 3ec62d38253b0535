# The two commands: `make demo` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
# CMake's makefiles call make again for every target, and each such make would say when it
# enters and leaves the build folder: more than half of a build's lines.
MAKEFLAGS += --no-print-directory
# The build and the tests take the programs the setup installs from Debian: the tests start
# python3 and the outside tools by name, thousands of times, and a version manager's shim
# first on the user's PATH (pyenv's is a shell script) costs about a second of CPU per start.
export PATH := /usr/bin:$(PATH)
JOBS ?= $(shell nproc)
# Most tests spend about half their time waiting for real time (streams, deadlines, peers):
# two more than the cores keep the cores busy while they wait.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 2 )))
# Every build here links with lld, which links the large test programs in about 40 % of the
# default linker's time.
LINK_FLAGS ?= -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld
# The builds of the two commands compile each folder's sources in batches of eight, one unit
# per batch (a unity build): the headers every source includes (the test framework's above all)
# are read once a batch, which halves the build's CPU time. Their test programs share one
# precompiled header of the test framework and are unoptimised (the code under test keeps its
# level): the release build takes about 30 % less CPU than with -O1 test programs, for about 5 %
# longer tests.
CMAKE_FLAGS ?= -DSORVETIL_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DSORVETIL_TEST_PCH=ON $(LINK_FLAGS)
# The builds of the two commands keep line tables only (-g1): backtraces, sanitizer reports and
# dumps still name file and line, and the builds compile and link about a third faster than
# with full debug information. A build configured by hand keeps CMake's own flags.
RELEASE_DEBUG_FLAGS ?= -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG' \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG'
# The sanitizer builds compile the code under test at -O1: Clang then builds them in about a
# fifth less CPU than unoptimised (less code to instrument), and their tests take as long. The
# test programs stay unoptimised. They are built with Clang, which compiles sanitized code in
# about half of GCC's time and whose checks are the reference ones.
SANITIZER_DEBUG_FLAGS ?= -DCMAKE_C_FLAGS_DEBUG='-g1 -O1' -DCMAKE_CXX_FLAGS_DEBUG='-g1 -O1'
SANITIZER_COMPILERS ?= CC=clang CXX=clang++

.PHONY: setup build demo test build-asan test-asan build-tsan test-tsan test-fuzz ci

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(RELEASE_DEBUG_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The whole loop: a page drives the NPAPI plug-in, which starts the service; both roads, the
# preview, the player and the recordings, judged by outside tools.
LOOP_DEMO_ARGS = --browser-host $(BUILD_DIR)/testing/browser_host/browser_host \
  --sarvo $(BUILD_DIR)/plugins/npapi/sarvo.so --quillet $(BUILD_DIR)/plugins/activex/quillet.so \
  --tovani $(BUILD_DIR)/service/content/tovani \
  --pattern-frames $(BUILD_DIR)/testing/loop_demo/pattern_frames \
  --private-server testing/private_server/private_server.py --private-road

demo: build
	$(BUILD_DIR)/testing/demo/wire_demo
	python3 -u testing/loop_demo/loop_demo.py $(LOOP_DEMO_ARGS) --script full \
	  --out $(BUILD_DIR)/loop_demo
	$(BUILD_DIR)/testing/capture_pipeline/capture_pipeline_demo --seconds=5 \
	  --preview=$(BUILD_DIR)/demo_preview.png --wav=$(BUILD_DIR)/demo_mic.wav

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(TEST_JOBS)


# The address-sanitizer build also makes the fuzz targets, from the same instrumented libraries
# (one build of every library instead of two).
ASAN_CONFIGURE = $(SANITIZER_COMPILERS) cmake -S . -B $(BUILD_DIR)-asan $(CMAKE_FLAGS) \
  -DCMAKE_BUILD_TYPE=Debug $(SANITIZER_DEBUG_FLAGS) -DSORVETIL_SANITIZE=address,undefined \
  -DSORVETIL_FUZZ_WITH_TESTS=ON -DSORVETIL_FUZZ_SECONDS=$(or $(FUZZ_SECONDS),5) >/dev/null

# The address-sanitizer tree (which .ci/run builds beside the release tests) and its tests:
# unit tests, and the whole loop once at shortened timings, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
build-asan: setup
	$(ASAN_CONFIGURE)
	cmake --build $(BUILD_DIR)-asan -j$(JOBS)

test-asan: build-asan
	ctest --test-dir $(BUILD_DIR)-asan --output-on-failure -j$(TEST_JOBS) -L 'unit|sanitized'

# The same under ThreadSanitizer.
build-tsan: setup
	$(SANITIZER_COMPILERS) cmake -S . -B $(BUILD_DIR)-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug $(SANITIZER_DEBUG_FLAGS) \
	  -DSORVETIL_SANITIZE=thread >/dev/null
	cmake --build $(BUILD_DIR)-tsan -j$(JOBS)

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD_DIR)-tsan --output-on-failure -j$(TEST_JOBS) \
	  -L 'unit|sanitized'

# Every fuzz target for a bounded time (clang, libFuzzer), built in the address-sanitizer build
# (after test-asan only the fuzz targets' own files are left to build).
test-fuzz: setup
	$(ASAN_CONFIGURE)
	cmake --build $(BUILD_DIR)-asan -j$(JOBS) --target fuzzers
	ctest --test-dir $(BUILD_DIR)-asan --output-on-failure -j$(TEST_JOBS) -L fuzz

ci: test test-asan test-tsan test-fuzz
