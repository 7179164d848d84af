# The XML benchmark measures the library against bare expat and libxml2.
find_package(EXPAT REQUIRED)
find_package(LibXml2 REQUIRED)
target_link_libraries(bench_xml PRIVATE xml EXPAT::EXPAT LibXml2::LibXml2)
