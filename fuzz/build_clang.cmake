# Configure and build the fuzz targets in a clang build of the tree:
#   cmake -DSOURCE=... -DBINARY=... -DCC=clang -DCXX=clang++ [-DWERROR=ON] -P build_clang.cmake
if(NOT CC OR NOT CXX)
  message(FATAL_ERROR "fuzz: clang not found (make deps installs it)")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=RelWithDebInfo
          -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DWK_FUZZ=ON -DWK_TESTS=OFF
          -DWK_BENCH=OFF -DWK_INSTALL=OFF -DWK_WERROR=${WERROR}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target fuzzers -j ${cores}
                COMMAND_ERROR_IS_FATAL ANY)
