// ctest-process: shared
#include "core/archive.h"
#include "core/cmd.h"
#include "core/object.h"
#include "core/taggedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Test classes: an abstract shape with two branches, a deeper class holding a nested object,
// a class without data and one whose Load reads more than its Save wrote.

class zadTestShape : public zadObject {
    ZAD_DECLARE_CLASS(zadTestShape)
public:
    // Being pure virtual, this makes the class abstract: asking for it by name gives null, and
    // asking for it by type ends the process.
    virtual int32 Corners() const = 0;
    void Save(zadArchive& archive) override
    {
        // The base part goes first, and Load reads in the same order. The archive is read block by
        // block, so swapping two fields on one side alone would hand values to the wrong members.
        zadObject::Save(archive);
        archive << m_iSides;
    }
    void Load(zadArchive& archive) override
    {
        zadObject::Load(archive);
        archive >> m_iSides;
    }
    // No constructor sets this. It starts at 0 because operator new clears the memory, and the
    // zeroing test relies on that.
    int32 m_iSides;
};
ZAD_IMPLEMENT_ABSTRACT_CLASS(zadTestShape, zadObject)

class zadTestCircle : public zadTestShape {
    ZAD_DECLARE_CLASS(zadTestCircle)
public:
    zadTestCircle()
    {
        // Set after operator new has cleared the memory, so a new circle reads 1.0 here while the
        // untouched members below still read 0.
        m_fRadius = 1.0f;
        ++s_constructed;
    }
    ~zadTestCircle() override { ++s_destroyed; }
    int32 Corners() const override { return 0; }
    void Save(zadArchive& archive) override
    {
        zadTestShape::Save(archive);
        archive << m_fRadius << m_strLabel;
    }
    void Load(zadArchive& archive) override
    {
        zadTestShape::Load(archive);
        archive >> m_fRadius >> m_strLabel;
    }
    float m_fRadius;
    zadStr m_strLabel;
    int32 m_iUntouched[8]; // no constructor sets these
    void* m_pUntouched;
    static int s_constructed;
    static int s_destroyed;
};
int zadTestCircle::s_constructed = 0;
int zadTestCircle::s_destroyed = 0;
ZAD_IMPLEMENT_CLASS(zadTestCircle, zadTestShape)

class zadTestRing : public zadTestCircle {
    ZAD_DECLARE_CLASS(zadTestRing)
public:
    // The ring owns the inner circle. A ring that was never given one holds null from the zero
    // fill, and deleting null does nothing.
    ~zadTestRing() override { delete m_pInner; }
    void Save(zadArchive& archive) override
    {
        zadTestCircle::Save(archive);
        archive.WriteObject(m_pInner);
    }
    void Load(zadArchive& archive) override
    {
        zadTestCircle::Load(archive);
        // The read creates a new circle, which this ring then owns and frees in its destructor.
        archive.ReadObject(m_pInner);
    }
    zadTestCircle* m_pInner;
};
ZAD_IMPLEMENT_CLASS(zadTestRing, zadTestCircle)

class zadTestSquare : public zadTestShape {
    ZAD_DECLARE_CLASS(zadTestSquare)
public:
    // Counting constructions lets the bad-block test show that a square is rejected before it is
    // made, not made and then deleted.
    zadTestSquare() { ++s_constructed; }
    int32 Corners() const override { return 4; }
    static int s_constructed;
};
int zadTestSquare::s_constructed = 0;
ZAD_IMPLEMENT_CLASS(zadTestSquare, zadTestShape)

class zadTestPlain : public zadObject {
    // There is no Save or Load here. Written to an archive, such an object yields two blocks, name
    // and id, so the inherited Save adds none.
    ZAD_DECLARE_CLASS(zadTestPlain)
};
ZAD_IMPLEMENT_CLASS(zadTestPlain, zadObject)

class zadTestGreedy : public zadObject {
    ZAD_DECLARE_CLASS(zadTestGreedy)
public:
    // The count reveals whether ReadObject deletes an object whose Load has failed, since the
    // caller gets null and could not free it.
    ~zadTestGreedy() override { ++s_destroyed; }
    void Save(zadArchive& archive) override { archive << int32(1); }
    void Load(zadArchive& archive) override
    {
        // Inside the object's block, blocks 0 and 1 are the name and the id. So a takes block 2,
        // the value Save wrote, and b asks for block 3, which does not exist.
        int32 a, b;
        archive >> a >> b; // one block more than Save wrote
    }
    static int s_destroyed;
};
int zadTestGreedy::s_destroyed = 0;
ZAD_IMPLEMENT_CLASS(zadTestGreedy, zadObject)

namespace {

// Fills the create function slot of the hand-made records below. The tests look these records up
// but do not construct from them.
zadObject* CreateNothing()
{
    return nullptr;
}

// Two records of one name: the one registered later is found.
const zadRuntimeClass sDuplicateFirst("zadTestDuplicate", &zadObject::StaticClass(), &CreateNothing);
// Objects of one source file are initialised in the order they are defined, so this record
// registers directly after the first and gets the next id. Another registered class defined
// between the two would break the id check.
const zadRuntimeClass sDuplicateSecond("zadTestDuplicate", &zadObject::StaticClass(), &CreateNothing);
// A name with a byte above 127.
const zadRuntimeClass sAccented("zadTestCaf\xe9", &zadObject::StaticClass(), &CreateNothing);

// Owns objects made with new for the length of a test.
class zadUniqueObjects {
public:
    // Deletes through the base pointer, which works because zadObject's destructor is virtual.
    // References returned by Make are valid until this runs: the vector may move its pointers as
    // it grows, but not the objects.
    ~zadUniqueObjects()
    {
        for (zadObject* obj : m_objects) {
            delete obj;
        }
    }
    template <typename T>
    T& Make()
    {
        T* obj = new T;
        m_objects.push_back(obj);
        return *obj;
    }

private:
    std::vector<zadObject*> m_objects;
};

// Computes the expected bucket independently of the registry: multiply by 65599, add the next
// byte, wrap at 32 bits, then take the remainder by 127. For "ab" that is 97 * 65599 + 98 =
// 6363201, bucket 120. With signedBytes a byte above 127 is sign-extended first, so 0xE9 adds -23
// instead of 233.
uint32 BucketOf(const char* name, bool signedBytes)
{
    uint32 h = 0;
    for (const char* c = name; *c; ++c) {
        h = h * 65599u + (signedBytes ? uint32(int32(int8(*c))) : uint32(uint8(*c)));
    }
    return h % 127u;
}

// What fn prints, without the "hh:mm:ss: " stamps the log puts before printed lines.
std::string Capture(void (*fn)())
{
    // Output is collected until fn returns. As fn is a plain function pointer, it can take static
    // members such as ListRuntimeClasses but no capturing lambda.
    testing::internal::CaptureStdout();
    fn();
    const std::string raw = testing::internal::GetCapturedStdout();
    std::string out;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        // Moves end past the newline so that the line keeps it. A last line without one runs to
        // the end of the text.
        end = end == std::string::npos ? raw.size() : end + 1;
        std::string line = raw.substr(pos, end - pos);
        // A stamp such as "12:34:56: " has colons at 2, 5 and 8 and a space at 9, ten characters
        // in all. The length is tested first, so the indexing stays within short or empty lines.
        if (line.size() >= 10 && line[2] == ':' && line[5] == ':' && line[8] == ':' && line[9] == ' ') {
            line.erase(0, 10);
        }
        out += line;
        pos = end;
    }
    return out;
}

TEST(RuntimeClassRegistry, ObjectIsTheFirstRecordAndIdsFollowRegistration)
{
    const zadRuntimeClass& root = zadObject::StaticClass();
    EXPECT_EQ(root.GetTypeId(), 1);
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_STREQ(root.GetName(), "zadObject");
    // The all-classes list runs newest first with ids descending by one down to 1.
    int32 expected = zadRuntimeClass::GetFirst()->GetTypeId();
    int32 count = 0;
    const zadRuntimeClass* last = nullptr;
    for (const zadRuntimeClass* cls = zadRuntimeClass::GetFirst(); cls; cls = cls->Next()) {
        // Checks the current id, then lowers the expectation. With N classes the ids must run N, N
        // - 1, ... 1, so a gap or a repeated id fails here.
        EXPECT_EQ(cls->GetTypeId(), expected--);
        last = cls;
        ++count;
    }
    EXPECT_EQ(last, &root);
    // A lower bound, not an exact count: other code linked into the program may register classes
    // too.
    EXPECT_GE(count, 9);
    // Parents register before their children.
    EXPECT_LT(zadTestShape::StaticClass().GetTypeId(), zadTestCircle::StaticClass().GetTypeId());
    EXPECT_LT(zadTestCircle::StaticClass().GetTypeId(), zadTestRing::StaticClass().GetTypeId());
    EXPECT_TRUE(zadTestCircle::StaticClass() == *zadRuntimeClass::Find("zadTestCircle"));
    EXPECT_FALSE(zadTestCircle::StaticClass() == zadTestSquare::StaticClass());
}

TEST(RuntimeClassRegistry, FindIsExactAndCaseSensitive)
{
    EXPECT_EQ(zadRuntimeClass::Find("zadTestCircle"), &zadTestCircle::StaticClass());
    EXPECT_EQ(zadRuntimeClass::Find("zadObject"), &zadObject::StaticClass());
    // The last two names are one letter short and one letter long, which a comparison by prefix
    // would accept.
    for (const char* name : {"", "zadtestcircle", "ZADTESTCIRCLE", "zadTestCircl", "zadTestCircleX"}) {
        EXPECT_EQ(zadRuntimeClass::Find(name), nullptr) << name;
    }
    EXPECT_EQ(zadRuntimeClass::Find(nullptr), nullptr);
    EXPECT_FALSE(zadTestCircle::StaticClass().IsA("zadtestshape"));
    // The cast selects the form of IsA that takes a name, which a bare nullptr would leave open.
    EXPECT_FALSE(zadTestCircle::StaticClass().IsA(static_cast<const char*>(nullptr)));
}

TEST(RuntimeClassRegistry, NamesHashWithSignedBytesIn127Buckets)
{
    const char* accented = "zadTestCaf\xe9";
    // Guards the checks below. Were both buckets equal, they could not tell signed from unsigned
    // hashing. The accented byte comes last, so the two sums differ by 256, which is not a
    // multiple of 127.
    ASSERT_NE(BucketOf(accented, true), BucketOf(accented, false));
    EXPECT_EQ(zadRuntimeClass::HashName(accented), BucketOf(accented, true));
    EXPECT_EQ(zadRuntimeClass::HashName("zadObject"), BucketOf("zadObject", true));
    EXPECT_EQ(zadRuntimeClass::Find(accented), &sAccented);
}

TEST(RuntimeClassRegistry, TheLaterOfTwoEqualNamesWins)
{
    EXPECT_EQ(zadRuntimeClass::Find("zadTestDuplicate"), &sDuplicateSecond);
    EXPECT_EQ(sDuplicateSecond.GetTypeId(), sDuplicateFirst.GetTypeId() + 1);
}

TEST(RuntimeClassRegistry, KindTestsFollowTheParentChain)
{
    // Objects rely on the zero fill of their operator new, so they are never made on the stack.
    zadUniqueObjects objects;
    zadTestRing& ring = objects.Make<zadTestRing>();
    zadTestCircle& circle = objects.Make<zadTestCircle>();
    zadTestSquare& square = objects.Make<zadTestSquare>();
    // One expected answer per object and class. The loop asks the same question by class pointer,
    // by name through the object and by name through its class record, and the three must agree.
    struct Case {
        const zadObject* obj;
        const zadRuntimeClass* cls;
        bool expected;
    };
    const Case cases[] = {
        {&circle, &zadTestCircle::StaticClass(), true},  {&circle, &zadTestShape::StaticClass(), true},
        {&circle, &zadObject::StaticClass(), true},      {&circle, &zadTestRing::StaticClass(), false},
        {&circle, &zadTestSquare::StaticClass(), false}, {&ring, &zadTestCircle::StaticClass(), true},
        {&ring, &zadTestShape::StaticClass(), true},     {&square, &zadTestCircle::StaticClass(), false},
        {&square, &zadObject::StaticClass(), true},      {&circle, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.obj->GetClassName()) + " / " + (c.cls ? c.cls->GetName() : "null"));
        EXPECT_EQ(c.obj->IsA(c.cls), c.expected);
        // A null class has no name to ask by, so that case checks the pointer form alone.
        if (c.cls) {
            EXPECT_EQ(c.obj->IsAClassName(c.cls->GetName()), c.expected);
            EXPECT_EQ(c.obj->GetClass()->IsA(c.cls->GetName()), c.expected);
        }
    }
    EXPECT_FALSE(circle.IsAClassName("zadNoSuchClass"));
    EXPECT_TRUE(ring.IsInstanceOf<zadTestShape>());
    EXPECT_FALSE(square.IsInstanceOf<zadTestCircle>());

    zadObject* asObject = &ring;
    // The cast to a parent class succeeds because the kind test climbs from zadTestRing to
    // zadTestCircle. A sibling branch and a null object both give null.
    EXPECT_EQ(zadObject::Cast<zadTestCircle>(asObject), &ring);
    EXPECT_EQ(zadObject::Cast<zadTestSquare>(asObject), nullptr);
    EXPECT_EQ(zadObject::Cast<zadTestCircle>(static_cast<zadObject*>(nullptr)), nullptr);
}

TEST(RuntimeClassRegistry, ClassAndParentNames)
{
    zadUniqueObjects objects;
    zadTestRing& ring = objects.Make<zadTestRing>();
    EXPECT_STREQ(ring.GetClassName(), "zadTestRing");
    EXPECT_STREQ(ring.GetClassNameStr().c_str(), "zadTestRing");
    EXPECT_STREQ(ring.GetParentClassName(), "zadTestCircle");
    EXPECT_STREQ(ring.GetParentClassNameStr().c_str(), "zadTestCircle");
    zadObject& root = objects.Make<zadObject>();
    EXPECT_STREQ(root.GetClassName(), "zadObject");
    // The root has no parent, and the two forms report that differently: the pointer form returns
    // null, the zadStr form an empty string. Code that prints the pointer form has to check it
    // first.
    EXPECT_EQ(root.GetParentClassName(), nullptr);
    EXPECT_TRUE(root.GetParentClassNameStr().IsEmpty());
}

TEST(RuntimeClassObjects, ConstructByNameReturnsNullQuietlyForNoObject)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(zadObject::ConstructObject(nullptr), nullptr);
    EXPECT_EQ(zadObject::ConstructObject("zadNoSuchClass"), nullptr);
    // The root class is refused by name, although ClassAndParentNames makes one with new. The next
    // case is refused too, because its class is abstract.
    EXPECT_EQ(zadObject::ConstructObject("zadObject"), nullptr);
    EXPECT_EQ(zadObject::ConstructObject("zadTestShape"), nullptr);
    EXPECT_EQ(zadObject::ConstructObject("zadtestcircle"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(RuntimeClassObjects, ObjectsComeZeroedFromTheObjectHeap)
{
    // Dirty a block of the same size first, so that reused memory would show.
    void* dirty = ZAD_MALLOC(sizeof(zadTestCircle), zadTaggedMemory::ObjectHeap);
    std::memset(dirty, 0xAB, sizeof(zadTestCircle));
    // Freed before the construction below, so the heap may hand the same bytes out again. If it
    // does, memory that was not cleared would show 0xAB in the members no constructor sets.
    ZAD_FREE(dirty);

    zadObject* obj = zadObject::ConstructObject("zadTestCircle");
    ASSERT_NE(obj, nullptr);
    zadTestCircle* circle = zadObject::Cast<zadTestCircle>(obj);
    ASSERT_NE(circle, nullptr);
    // The constructor's value survives, so the clearing must happen before the constructor runs.
    EXPECT_EQ(circle->m_fRadius, 1.0f);
    EXPECT_EQ(circle->m_iSides, 0);
    for (int32 v : circle->m_iUntouched) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(circle->m_pUntouched, nullptr);
    EXPECT_EQ(zadTaggedMemory::GetBlock(obj, __FILE__, __LINE__)->m_pHeap, &zadTaggedMemory::ObjectHeap);
    delete obj;

    // The form that takes a type returns that type directly, so no Cast is needed. As with the
    // form by name, the caller deletes the result.
    zadTestSquare* square = zadObject::ConstructObject<zadTestSquare>();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->Corners(), 4);
    delete square;
}

TEST(RuntimeClassObjectsDeathTest, ConstructingAnAbstractClassByTypeIsFatal)
{
    // Unlike the lookup by name, which returns null, the form by type treats failure as fatal and
    // exits with code 3. The statement runs in a child process, so the test program itself goes
    // on. The message is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(zadObject::ConstructObject<zadTestShape>(), testing::ExitedWithCode(3),
                "zadObject::ConstructObject: could not construct object \\(\"zadTestShape\"\\)");
}

TEST(RuntimeClassObjects, ListingRunsNewestFirstAndEndsWithTheRoot)
{
    const std::string out = Capture(&zadObject::ListRuntimeClasses);
    const std::string head = "-------------- Runtime Classes ---------------\n";
    const std::string tail = "zadObject (no parent) 1\n----------------------------------------------\n\n";
    // Must stop the test on failure: with shorter output, the unsigned subtraction for the tail
    // below would wrap and substr would throw.
    ASSERT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    const zadRuntimeClass* newest = zadRuntimeClass::GetFirst();
    // Each class is listed as name, parent and id. Reading the parent's name is possible because
    // the newest class is not the root: this file registers several classes after it.
    const std::string firstLine = std::string(newest->GetName()) + " " + newest->GetParent()->GetName() + " " +
                                  std::to_string(newest->GetTypeId()) + "\n";
    EXPECT_EQ(out.substr(head.size(), firstLine.size()), firstLine);
    const std::string ringLine = "zadTestRing zadTestCircle " + std::to_string(zadTestRing::StaticClass().GetTypeId());
    EXPECT_NE(out.find(ringLine), std::string::npos);
}

TEST(RuntimeClassObjects, InitRegistersTheListingCommand)
{
    const std::string first = Capture(&zadObject::Init);
    EXPECT_NE(first.find("Runtime Object Initialized\n"), std::string::npos);
    bool found = false;
    for (zadCmd* cmd = Cmd_GetList(); cmd; cmd = cmd->next) {
        found = found || std::strcmp(cmd->name, "listRuntimeClasses") == 0;
    }
    EXPECT_TRUE(found);

    // Captured raw, without removing the stamps. That is enough here, since the check searches for
    // text inside a line instead of comparing whole output.
    testing::internal::CaptureStdout();
    Cmd_Execute("listRuntimeClasses");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("zadObject (no parent) 1"), std::string::npos);

    // A second registration is refused by the command registry; the message still follows.
    const std::string second = Capture(&zadObject::Init);
    EXPECT_NE(second.find("listRuntimeClasses already defined"), std::string::npos);
    EXPECT_NE(second.find("Runtime Object Initialized\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Serialisation

int32 Int32At(const uint8* p)
{
    // Copied byte by byte because the pointer is into a byte buffer: reading it through an int32
    // pointer would break the aliasing rules. The value is taken in the machine's own byte order.
    int32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Returns a copy, so the bytes outlive the archive they came from. ObjectBlock depends on this, as
// its archives are gone when it returns.
std::vector<uint8> Bytes(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    const uint8* p = static_cast<const uint8*>(data);
    return std::vector<uint8>(p, p + size);
}

// An archive of one nested block holding the given inner blocks.
std::vector<uint8> ObjectBlock(const std::vector<std::vector<uint8>>& inner)
{
    zadArchive nested;
    nested.Create();
    for (const std::vector<uint8>& block : inner) {
        nested.AddBlock(block.data(), int32(block.size()));
    }
    zadArchive outer;
    outer.Create();
    // Puts the whole nested archive into one block of the outer one, the same shape WriteObject
    // produces. The tests can therefore forge objects with chosen names, ids and data.
    outer << nested;
    return Bytes(outer);
}

std::vector<uint8> Text(const char* text)
{
    // The + 1 includes the closing NUL, which ReadObject requires of a class name.
    return std::vector<uint8>(text, text + std::strlen(text) + 1);
}

std::vector<uint8> Int(int32 v)
{
    std::vector<uint8> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

TEST(ObjectSerialisation, AnObjectWithoutDataIsANameAndAnId)
{
    zadUniqueObjects objects;
    zadArchive archive;
    archive.Create();
    archive.WriteObject(&objects.Make<zadTestPlain>());
    ASSERT_EQ(archive.GetBlockCount(), 1);

    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    int32 length = 0;
    // Two forms of GetBlock are used: this one finds a block's address within the given data, the
    // next one reports its length.
    const uint8* nested = static_cast<const uint8*>(archive.GetBlock(data, 0));
    archive.GetBlock(0, &length);
    // {2, 16, 32, 40}, "zadTestPlain" and NUL padded to 16, the 4-byte id padded to 8.
    ASSERT_EQ(length, 40);
    // The header is the block count, the start of each block and the end: four int32 for two
    // blocks, so 16 bytes. The name takes 13 bytes padded to 16, so the id starts at 32. It takes
    // 4 padded to 8, which ends the data at 40.
    EXPECT_EQ(Int32At(nested), 2);
    EXPECT_EQ(Int32At(nested + 4), 16);
    EXPECT_EQ(Int32At(nested + 8), 32);
    EXPECT_EQ(Int32At(nested + 12), 40);
    // Twelve letters and four NULs make 16 bytes, so this also checks that the padding is zero.
    EXPECT_EQ(std::memcmp(nested + 16, "zadTestPlain\0\0\0\0", 16), 0);
    EXPECT_EQ(Int32At(nested + 32), zadTestPlain::StaticClass().GetTypeId());
    EXPECT_EQ(Int32At(nested + 36), 0);

    zadObject* out = nullptr;
    archive.ReadObject(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetClass(), &zadTestPlain::StaticClass());
    EXPECT_FALSE(archive.HasFailed());
    delete out;
}

TEST(ObjectSerialisation, ObjectsWithNestedObjectsRoundTrip)
{
    zadUniqueObjects objects;
    zadTestRing& ring = objects.Make<zadTestRing>();
    ring.m_iSides = 1;
    ring.m_fRadius = 2.5f;
    ring.m_strLabel = "outer";
    // Not made through objects, because the ring deletes its inner circle itself. Registering it
    // there too would free it twice.
    ring.m_pInner = new zadTestCircle;
    ring.m_pInner->m_fRadius = 0.75f;
    ring.m_pInner->m_strLabel = "inner";

    zadArchive archive;
    archive.Create();
    archive << int32(42);
    archive.WriteObject(&ring);
    // Read back after the object to show that ReadObject consumed exactly one outer block, however
    // many blocks the ring and its inner circle used inside it.
    archive << zadStr("after");

    zadArchive reader(archive);
    reader.SeekBlock(0); // the cursor stands on block 0; the object is the next block
    // Read through the abstract base: the class named in the data decides what is built, and the
    // pointer's type sets which kinds are accepted.
    zadTestShape* shape = nullptr;
    reader.ReadObject(shape);
    zadStr after;
    reader >> after;
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_STREQ(after.c_str(), "after");
    zadTestRing* copy = zadObject::Cast<zadTestRing>(shape);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_iSides, 1);
    EXPECT_EQ(copy->m_fRadius, 2.5f);
    EXPECT_STREQ(copy->m_strLabel.c_str(), "outer");
    ASSERT_NE(copy->m_pInner, nullptr);
    EXPECT_EQ(copy->m_pInner->GetClass(), &zadTestCircle::StaticClass());
    EXPECT_EQ(copy->m_pInner->m_fRadius, 0.75f);
    EXPECT_STREQ(copy->m_pInner->m_strLabel.c_str(), "inner");
    delete copy;
}

TEST(ObjectSerialisation, TheWritersTypeIdIsNotUsed)
{
    // A block written by a build whose ids differ: only the name counts.
    std::vector<uint8> bytes = ObjectBlock({Text("zadTestSquare"), Int(9999), Int(3)});
    zadArchive archive(bytes.data(), int32(bytes.size()));
    zadTestShape* shape = nullptr;
    archive.ReadObject(shape);
    ASSERT_FALSE(archive.HasFailed());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Corners(), 4);
    // The third inner block is the first one left for Load, as the name and the id are taken
    // before it.
    EXPECT_EQ(shape->m_iSides, 3);
    delete shape;
}

TEST(ObjectSerialisation, BadObjectBlocksFailTheLoadWithAMessage)
{
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        bool anyClass; // read as any zadObject rather than as a zadTestCircle
        const char* message;
    };
    zadUniqueObjects objects;
    // Lives until the test ends, so its own destruction does not disturb the counts compared in
    // the loop.
    zadTestGreedy& greedy = objects.Make<zadTestGreedy>();
    // Gives the pointers a non-null start value, so a read that fails without resetting them is
    // noticed. It belongs to objects, so ReadObject must overwrite the pointer without deleting
    // what it pointed to.
    zadTestCircle& sentinel = objects.Make<zadTestCircle>();
    zadArchive greedyArchive;
    greedyArchive.Create();
    greedyArchive.WriteObject(&greedy);
    // The outer header is 12 bytes padded to 16, so the nested archive starts at byte 16. Its
    // count of 0 is overwritten with 0x7F7F7F7F, far more blocks than the data could hold.
    std::vector<uint8> notAnArchive = ObjectBlock({});
    std::memset(notAnArchive.data() + 16, 0x7F, 4); // the nested block's count
    std::vector<uint8> noBlock(8, 0);
    // Gives a count of 0 and an end offset of 8, a well-formed archive without blocks. The read
    // then fails for want of an outer block, not because of damage.
    noBlock[4] = 8;

    // The messages also fix the order of the checks. zadTestShape read as a zadTestCircle is
    // refused for its kind, while read as any object it gets as far as construction and fails
    // there. The unterminated name is exactly 8 bytes long, so no padding follows that could end
    // it by chance.
    const Case cases[] = {
        {"unknown class", ObjectBlock({Text("zadNoSuchClass"), Int(5)}), true, "zadArchive::ReadObject: unknown class"},
        {"abstract class", ObjectBlock({Text("zadTestShape"), Int(5)}), true, "could not construct object"},
        {"abstract base of the expected class", ObjectBlock({Text("zadTestShape"), Int(5)}), false,
         "class \"zadTestShape\" is not a zadTestCircle"},
        {"class of another branch", ObjectBlock({Text("zadTestSquare"), Int(5), Int(4)}), false,
         "is not a zadTestCircle"},
        {"no id block", ObjectBlock({Text("zadTestCircle")}), false, "zadArchive::NextBlock: no block 1"},
        {"no name block", ObjectBlock({}), false, "zadArchive::NextBlock: no block 0"},
        {"unterminated name", ObjectBlock({{'z', 'a', 'd', 'T', 'e', 's', 't', 'C'}, Int(5)}), false, "not terminated"},
        {"damaged nested archive", notAnArchive, false, "damaged archive in block 0"},
        {"no object block", noBlock, false, "zadArchive::NextBlock: no block 0"},
        {"load reads too far", Bytes(greedyArchive), true, "zadArchive::NextBlock: no block 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are static and carry over between cases and tests, so each case compares
        // against its own starting values.
        const int squaresBefore = zadTestSquare::s_constructed;
        const int greedyMade = zadTestGreedy::s_destroyed;
        std::vector<uint8> bytes = c.bytes;
        zadArchive archive(bytes.data(), int32(bytes.size()));
        testing::internal::CaptureStdout();
        // ReadObject takes the expected class from the pointer's type, so the two kinds of case
        // need separate calls.
        if (c.anyClass) {
            zadObject* obj = &sentinel; // must be reset
            archive.ReadObject(obj);
            EXPECT_EQ(obj, nullptr);
        } else {
            zadTestCircle* circle = &sentinel;
            archive.ReadObject(circle);
            EXPECT_EQ(circle, nullptr);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(archive.HasFailed());
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(zadTestSquare::s_constructed, squaresBefore); // a class of the wrong kind is never made
        // An object whose load failed is deleted again.
        EXPECT_EQ(zadTestGreedy::s_destroyed, greedyMade + (std::strcmp(c.name, "load reads too far") == 0));
    }
}

} // namespace
