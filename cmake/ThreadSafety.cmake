# Clang checks the thread-safety annotations of the code (platform/thread_annotations.h: which lock
# guards which data, which functions need a lock held); with KX_THREAD_SAFETY a broken rule fails the
# build. Other compilers ignore the annotations and the option.
option(KX_THREAD_SAFETY "Clang: check the thread-safety annotations and fail the build on a broken rule" ON)
if(KX_THREAD_SAFETY AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()
