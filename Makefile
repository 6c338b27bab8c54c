# Convenience targets over CMake presets; see README.md.
.PHONY: test deps demo
test:
	scripts/test.sh
deps:
	scripts/install-deps.sh
demo:
	scripts/demo.sh
