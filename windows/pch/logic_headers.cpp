// The precompiled header of the logic's modules is built with this source (windows/CMakeLists.txt).
