// The source of the targets that only compile the precompiled Qt headers (cmake/ZindrelPch.cmake)
// for the others to reuse.
