# The public key the updater trusts, pinned into it at build time. A release build sets
# ZORLITH_UPDATE_PUBLIC_KEY; any other build makes its own key pair once, at configure time, in
# build/signing/, so that a local build and the local service it starts work together and no
# secret key is in the repository. The key pair comes from zorlith-sign's own keygen, built and
# run here with try_run.
set(ZORLITH_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Hex Ed25519 public key whose signature the updater requires; empty: a key pair of this build")
set(ZORLITH_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)

if(ZORLITH_UPDATE_PUBLIC_KEY)
  set(pinned_key ${ZORLITH_UPDATE_PUBLIC_KEY})
else()
  if(NOT EXISTS ${ZORLITH_SIGNING_DIR}/update-key.public)
    try_run(keygen_run keygen_compiled ${CMAKE_BINARY_DIR}/signing-keygen
      SOURCES ${PROJECT_SOURCE_DIR}/tools/zorlith_sign.cpp
              ${PROJECT_SOURCE_DIR}/src/protocol/update_signature.cpp
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
      COMPILE_DEFINITIONS -DZORLITH_VERSION="${PROJECT_VERSION}"
      LINK_LIBRARIES ${HOGWEED_LINK_LIBRARIES} ${NETTLE_LINK_LIBRARIES}
      CXX_STANDARD 20
      COMPILE_OUTPUT_VARIABLE keygen_compile_output
      RUN_OUTPUT_VARIABLE keygen_run_output
      ARGS keygen ${ZORLITH_SIGNING_DIR})
    if(NOT keygen_compiled)
      message(FATAL_ERROR "Building the update key generator failed:\n${keygen_compile_output}")
    endif()
    if(NOT keygen_run EQUAL 0)
      message(FATAL_ERROR "Generating the update key pair in ${ZORLITH_SIGNING_DIR} failed:\n"
                          "${keygen_run_output}")
    endif()
  endif()
  file(READ ${ZORLITH_SIGNING_DIR}/update-key.public pinned_key)
endif()
string(STRIP "${pinned_key}" pinned_key)
if(NOT pinned_key MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "The update public key is not hex: '${pinned_key}'")
endif()
string(LENGTH "${pinned_key}" pinned_key_length)
if(NOT pinned_key_length EQUAL 64)
  message(FATAL_ERROR "The update public key has ${pinned_key_length} hex digits, not 64")
endif()
set(ZORLITH_PINNED_UPDATE_KEY ${pinned_key})
# The secret half that the local service and the tests sign with; a release build that pins its
# own key points this at its secret key file to run the signed-update tests.
set(ZORLITH_UPDATE_SECRET_KEY_FILE ${ZORLITH_SIGNING_DIR}/update-key.secret CACHE FILEPATH
  "Secret key file matching the pinned public key, for the local service and the tests")
