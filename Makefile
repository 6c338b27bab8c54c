# Convenience targets over CMake presets; see README.md.
.PHONY: test deps
test:
	scripts/test.sh
deps:
	scripts/install-deps.sh
