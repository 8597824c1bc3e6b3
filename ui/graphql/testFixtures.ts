// A small schema for the GraphQL views' tests: the kinds the builder and the
// docs treat apart, and root names that two sections share.
import { buildSchema } from 'graphql';

export const TEST_SDL = `
"A person"
type User implements Node {
  id: ID!
  name: String
  email: String
  role: Role
  posts: [Post!]!
}
interface Node { id: ID! }
type Post implements Node { id: ID! title: String author: User }
union SearchResult = User | Post
enum Role { ADMIN "Reads everything" READER }
input PostInput { title: String! draft: Boolean = false meta: Meta = { tags: ["a"] } }
input Meta { tags: [String] }
type Query {
  user(id: ID!): User
  version: String
  search(text: String): [SearchResult]
  users: [User]
}
type Mutation { createPost(input: PostInput): Post }
type Subscription { users: [User] countdown(from: Int): Int }
`;

export const testSchema = () => buildSchema(TEST_SDL);
