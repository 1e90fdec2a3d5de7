# DC_SANITIZE: "" (plain), "address" (ASan + UBSan) or "thread" (TSan).
set(DC_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
set_property(CACHE DC_SANITIZE PROPERTY STRINGS "" address thread)

if(DC_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(DC_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT DC_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DC_SANITIZE must be empty, address or thread")
endif()
