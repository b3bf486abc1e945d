// The library's own translation unit; everything else comes from the core
// archive (linked in whole into the shared library, its objects copied into
// the static one).
