// The source of the targets that compile the test programs' precompiled headers
// (tests/precompiled_headers.cmake): a target needs one, the header is all it builds.
