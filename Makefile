# Entry points for people and CI. Everything builds out of tree under build*/.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEB_OUTPUT ?= build-deb
JOBS       ?= $(shell nproc)

.PHONY: all deps build run check check-sanitize deb check-deb clean

all: build

# Everything any target below needs (what CI installs).
deps:
	@scripts/install-deps all

build:
	@scripts/install-deps check
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# Only what the server needs: no test frameworks, no container tools.
run:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target quorvel
	$(BUILD)/service/quorvel -d

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize:
	@scripts/install-deps check
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The Debian package: $(DEB_OUTPUT)/quorvel_<version>_<arch>.deb.
deb:
	@scripts/install-deps deb
	JOBS=$(JOBS) scripts/build-deb $(DEB_OUTPUT)

# The package installed, upgraded and purged in a booted Debian 12 container
# (root only; the check exits 77 and is skipped otherwise).
check-deb:
	@scripts/install-deps deb check
	JOBS=$(JOBS) scripts/deb-container-check $(DEB_OUTPUT) || [ $$? -eq 77 ]

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_OUTPUT)
