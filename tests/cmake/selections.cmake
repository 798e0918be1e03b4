# Tests of this area; see the note above its include in tests/CMakeLists.txt.
