// The GraphQL views, one chunk fetched when a GraphQL tab or body first shows.
import './graphql.css';

export { GraphQLRequestLayout } from './GraphQLRequestLayout';
export { GraphQLQueryEditor } from './GraphQLQueryEditor';
export { GraphQLResponseArea } from './GraphQLResponseArea';
export { isSubscriptionQuery } from './subscriptionQuery';
export { schemaCache } from './schemaCache';
