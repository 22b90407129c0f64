# Greyfell door kit: the two commands a fresh machine needs.
#   make run    build the quote door and run it as a local call
#   make test   build everything and run every test, plain and sanitized
#               (AddressSanitizer with UBSan, and ThreadSanitizer)
# Also: make install [PREFIX=/usr/local], make package (the Debian packages),
# make bench, make fuzz, make deps, make format (the house style).

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# The drop-file folder for make run; the bundled sample is a local call.
DROP       ?= .
# Where make install puts the doors and the kit (DESTDIR is honoured too).
PREFIX     ?= /usr/local
# Warnings are errors in make test's builds only, never in a user's or a
# packager's (make install, make package).
WERROR     ?= OFF
test: WERROR = ON
# make test builds in a folder of its own, so that switching between it and
# make run or make install never rebuilds the tree for the other flags.
TEST_BUILD ?= build-test
test: BUILD = $(TEST_BUILD)

PACKAGES = cmake g++ binutils make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
           libncurses-dev ncurses-base libtelnet-dev zlib1g-dev python3 python3-pytest python3-pyte \
           tmux telnet clang libclang-rt-14-dev procps strace \
           libwebsockets-dev libvterm-dev libcrypt-dev chromium chromium-driver python3-selenium \
           dpkg-dev debhelper lintian man-db clang-format

.PHONY: all deps build build-asan build-tsan run test format format-check install package bench fuzz clean

all: build

# Install what the build and the tests need from Debian's packages.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "Missing packages:$$missing"; echo "Run: sudo make deps"; exit 1; \
	  fi; \
	fi

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWK_SANITIZE=ON -DWK_BENCH=OFF -DWK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# ThreadSanitizer: the link's writer thread beside the door's own.  The
# fuzzers have a sanitized build of their own, and the installed kit is a
# plain one, so neither is built here.
build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWK_TSAN=ON -DWK_BENCH=OFF -DWK_FUZZ=OFF -DWK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)

# Run the quote door in this terminal as a local call from samples/.
run: build
	@cd samples && rc=0; ../$(BUILD)/quotes $(DROP) || rc=$$?; \
	case $$rc in \
	  10) echo "The door ended normally with errorlevel 10.";; \
	  0)  echo "The door ended with errorlevel 0: a start-up error (see the message above).";; \
	  1)  echo "The door ended with errorlevel 1: the caller's carrier was lost.";; \
	  2)  echo "The door ended with errorlevel 2: the sysop hung up or locked the caller out.";; \
	  3)  echo "The door ended with errorlevel 3: the caller's time ran out.";; \
	  4)  echo "The door ended with errorlevel 4: inactivity timeout.";; \
	  5)  echo "The door ended with errorlevel 5: the sysop dropped the caller to the BBS.";; \
	  *)  echo "The door ended with errorlevel $$rc.";; \
	esac

test: format-check build build-asan build-tsan
	@echo "== tests (plain build)"
	@cd $(BUILD) && ctest --output-on-failure -j 4
	@echo "== tests (AddressSanitizer and UndefinedBehaviorSanitizer)"
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j 4
	@echo "== tests (ThreadSanitizer: unit, platform and end-to-end)"
	@# A kernel that randomises more address bits than this ThreadSanitizer
	@# knows makes its programs fail at start; they then run without ASLR.
	@cd $(TSAN_BUILD) && if ./tests/unit_tests --gtest_list_tests >/dev/null 2>&1; then run=; \
	  else run="setarch $$(uname -m) -R"; fi; \
	  TSAN_OPTIONS=halt_on_error=1 $$run ctest --output-on-failure -j 4

# The house style (.clang-format): make format-check fails on any C or C++
# file that clang-format would change; make format rewrites them.
SOURCES_CMD = find . \( -path './build*' -o -path ./.git -o -path ./debian \) -prune -o \
              \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort
format-check: deps
	@echo "== format (clang-format --dry-run -Werror)"
	@$(SOURCES_CMD) | xargs clang-format --dry-run -Werror

format: deps
	@$(SOURCES_CMD) | xargs clang-format -i

# Install the doors, the kit library, its header, pkg-config file and CMake
# package under PREFIX.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages libgreyfell2, libgreyfell-dev and greyfell, in
# $(BUILD)/package/, built by debhelper from a copy of this tree (install
# them with apt install ./$(BUILD)/package/*.deb).
package: deps
	@debian/build-packages.sh $(BUILD)/package $(JOBS)

# Build and run every benchmark; prints the table and writes it into
# bench/RESULTS.md (the notes on the figures there stay).
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target bench_all
	@bench/run.sh $(BUILD)

# The fuzz targets, built by clang in a tree of their own, each run for
# minutes (FUZZ_SECONDS, default 180).
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	@cmake -DSOURCE=$(CURDIR) -DBINARY=$(CURDIR)/$(FUZZ_BUILD) -DCC=clang -DCXX=clang++ -P fuzz/build_clang.cmake
	@FUZZ_BUILD=$(CURDIR)/$(FUZZ_BUILD)/fuzz fuzz/run.sh

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
