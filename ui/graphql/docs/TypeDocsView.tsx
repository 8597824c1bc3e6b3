// One page of the documentation explorer: a type, or a field of one.
import {
  isEnumType,
  isInputObjectType,
  isInterfaceType,
  isListType,
  isNonNullType,
  isObjectType,
  isScalarType,
  isUnionType,
  type GraphQLArgument,
  type GraphQLField,
  type GraphQLNamedType,
  type GraphQLSchema,
  type GraphQLType,
} from 'graphql';
import { IconChevronRight } from '../../shell/icons';
import { VirtualRows } from '../../shell/primitives/VirtualRows';
import { Description, descriptionLine } from './Description';
import { namedType, printTypeRef, resolveDocsTarget, scalarDescription, typeKindColor, typeKindLabel } from './docsModel';

export type Navigate = (target: string) => void;

export function KindBadge({ type }: { type: GraphQLNamedType }) {
  return <span className={`tv-gql-kind-badge ${typeKindColor(type)}`}>{typeKindLabel(type)}</span>;
}

export function TypeRefLink({ type, navigate }: { type: GraphQLType; navigate: Navigate }) {
  if (isNonNullType(type))
    return (
      <>
        <TypeRefLink type={type.ofType} navigate={navigate} />!
      </>
    );
  if (isListType(type))
    return (
      <>
        [<TypeRefLink type={type.ofType} navigate={navigate} />]
      </>
    );
  if (type.name.startsWith('__') || isScalarType(type)) return <span className="tv-gql-kind-scalar">{type.name}</span>;
  return (
    <button type="button" className="tv-link-button tv-gql-type-link" onClick={() => navigate(type.name)}>
      {type.name}
    </button>
  );
}

function defaultText(value: unknown): string {
  return value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value);
}

export function ArgumentRow({ argument, navigate }: { argument: GraphQLArgument; navigate: Navigate }) {
  const hasDefault = argument.defaultValue !== undefined && argument.defaultValue !== null;
  return (
    <div className="tv-gql-arg-row" data-testid={`docs-arg-${argument.name}`}>
      <div>
        <span className="tv-gql-badge tv-gql-badge-arg">ARG</span> <span className="tv-gql-arg-name">{argument.name}</span>:{' '}
        <TypeRefLink type={argument.type} navigate={navigate} />
        {hasDefault && <span className="tv-gql-default"> = {defaultText(argument.defaultValue)}</span>}
      </div>
      <Description text={argument.description} />
    </div>
  );
}

function FieldRow({ typeName, field, navigate }: { typeName: string; field: GraphQLField<unknown, unknown>; navigate: Navigate }) {
  return (
    <button type="button" className="tv-gql-doc-row" onClick={() => navigate(`${typeName}.${field.name}`)} data-testid={`docs-field-${field.name}`}>
      <span className="tv-gql-field-name">{field.name}</span>
      {field.args.length > 0 && <span className="tv-gql-badge tv-gql-badge-args">ARGS</span>}
      <span className="tv-gql-doc-line">{descriptionLine(field.description)}</span>
      <span className="tv-gql-type">{printTypeRef(field.type)}</span>
      <IconChevronRight size={12} />
    </button>
  );
}

function FieldPage({ field, navigate }: { field: GraphQLField<unknown, unknown>; navigate: Navigate }) {
  const target = namedType(field.type);
  return (
    <div className="tv-gql-doc-page">
      <h3 className="tv-gql-doc-title">
        <strong>{field.name}</strong> (<TypeRefLink type={field.type} navigate={navigate} />)
      </h3>
      <Description text={field.description} />
      {field.args.length > 0 && (
        <>
          <h4 className="tv-gql-doc-heading">Arguments</h4>
          {field.args.map((arg) => (
            <ArgumentRow key={arg.name} argument={arg} navigate={navigate} />
          ))}
        </>
      )}
      {!target.name.startsWith('__') && (
        <>
          <h4 className="tv-gql-doc-heading">Type</h4>
          {isScalarType(target) ? (
            <div className="tv-gql-scalar-box" data-testid="docs-scalar-box">
              <KindBadge type={target} /> <span className="tv-gql-kind-scalar">{target.name}</span>
              <Description text={scalarDescription(target)} />
            </div>
          ) : (
            <button type="button" className="tv-gql-doc-row" onClick={() => navigate(target.name)}>
              <KindBadge type={target} />
              <span className={typeKindColor(target)}>{target.name}</span>
              <IconChevronRight size={12} />
            </button>
          )}
        </>
      )}
    </div>
  );
}

function TypeHead({ type }: { type: GraphQLNamedType }) {
  return (
    <>
      <h3 className="tv-gql-doc-title">
        <KindBadge type={type} /> <span className={typeKindColor(type)}>{type.name}</span>
      </h3>
      <Description text={type.description} />
    </>
  );
}

export function TypeDocsView({ target, schema, navigate }: { target: string; schema: GraphQLSchema; navigate: Navigate }) {
  const { type, field } = resolveDocsTarget(target, schema);
  if (field) return <FieldPage field={field} navigate={navigate} />;
  if (!type) return <p className="tv-muted tv-gql-doc-page">Type not found: {target}</p>;
  if (isObjectType(type) || isInterfaceType(type)) {
    const fields = Object.values(type.getFields());
    const interfaces = isObjectType(type) ? type.getInterfaces() : [];
    return (
      <div className="tv-gql-doc-page tv-gql-doc-page-fill">
        <TypeHead type={type} />
        {interfaces.length > 0 && (
          <p>
            implements{' '}
            {interfaces.map((iface) => (
              <TypeRefLink key={iface.name} type={iface} navigate={navigate} />
            ))}
          </p>
        )}
        <VirtualRows
          className="tv-gql-doc-list"
          count={fields.length}
          estimateSize={30}
          rowKey={(index) => fields[index].name}
          renderRow={(index) => <FieldRow typeName={type.name} field={fields[index]} navigate={navigate} />}
        />
      </div>
    );
  }
  if (isUnionType(type))
    return (
      <div className="tv-gql-doc-page">
        <TypeHead type={type} />
        <h4 className="tv-gql-doc-heading">Possible Types</h4>
        {type.getTypes().map((member) => (
          <div key={member.name}>
            <TypeRefLink type={member} navigate={navigate} />
          </div>
        ))}
      </div>
    );
  if (isEnumType(type))
    return (
      <div className="tv-gql-doc-page">
        <TypeHead type={type} />
        <h4 className="tv-gql-doc-heading">Values</h4>
        {type.getValues().map((value) => (
          <div key={value.name} className="tv-gql-enum-value">
            <span className="tv-gql-kind-enum">{value.name}</span> <Description text={value.description} />
          </div>
        ))}
      </div>
    );
  if (isInputObjectType(type))
    return (
      <div className="tv-gql-doc-page">
        <TypeHead type={type} />
        {Object.values(type.getFields()).map((input) => (
          <div key={input.name} className="tv-gql-arg-row">
            <span className="tv-gql-arg-name">{input.name}</span>: <TypeRefLink type={input.type} navigate={navigate} />
            <Description text={input.description} />
          </div>
        ))}
      </div>
    );
  if (isScalarType(type))
    return (
      <div className="tv-gql-doc-page">
        <TypeHead type={type} />
      </div>
    );
  return <p className="tv-muted tv-gql-doc-page">Unknown type kind</p>;
}
