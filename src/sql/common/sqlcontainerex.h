// The empty exception classes of the keyed containers, thrown by value when
// a key is missing or duplicated; callers catch them to detect absence.
#pragma once

class HashException {};
class HashExNotExists : public HashException {};

class SkipListException {};
class SkipListExNotExists : public SkipListException {};
class SkipListExDuplicate : public SkipListException {};

class SLException {};
class SLExDuplicate : public SLException {};
class SLExNotExists : public SLException {};
