import { useEffect, useState } from 'react';
import { PasswordInput } from '../../editor/PasswordInput';
import { useAppSelector } from '../../store/hooks';
import { DYNAMIC_VARIABLE_DESCRIPTIONS } from '../dynamicValues';
import { MASK, type HighlightMaps, type HighlightSegment } from './highlight';
import { readVaultValue } from './vaultValue';

const VALUE_LIMIT = 60;
const cut = (text: string) => (text.length > VALUE_LIMIT ? `${text.slice(0, VALUE_LIMIT)}…` : text);

function VaultValue({ vaultKey }: { vaultKey: string }) {
  const unlocked = useAppSelector((s) => s.vault.isUnlocked);
  const [value, setValue] = useState('');
  const [loading, setLoading] = useState(unlocked);
  useEffect(() => {
    setValue('');
    if (!unlocked) {
      setLoading(false);
      return;
    }
    let live = true;
    setLoading(true);
    void readVaultValue(vaultKey).then((read) => {
      if (!live) return;
      setValue(read ?? '');
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [vaultKey, unlocked]);
  const placeholder = !unlocked ? 'Vault locked' : loading ? 'Loading…' : 'Click eye to reveal';
  return <PasswordInput value={value} onChange={() => {}} readOnly placeholder={placeholder} ariaLabel={`Vault secret ${vaultKey}`} />;
}

/** The card shown under the URL field for the placeholder under the pointer. */
export function VariableCard({ token, maps }: { token: HighlightSegment; maps: HighlightMaps }) {
  const name = token.name ?? '';
  let heading: string;
  let body;
  switch (token.kind) {
    case 'dynamic': {
      heading = 'Dynamic';
      const description = DYNAMIC_VARIABLE_DESCRIPTIONS[name.slice(1)];
      body = (
        <>
          {description && <div className="tv-card-text">{description}</div>}
          <div className="tv-card-muted">Computed at request execution</div>
        </>
      );
      break;
    }
    case 'environment':
      heading = 'Environment';
      // A secret's value stays masked here as everywhere else on screen.
      body = <div className="tv-card-value">{maps.envTypes?.[name] === 'secret' ? MASK : cut(maps.env[name] ?? '')}</div>;
      break;
    case 'collection':
      heading = 'Collection';
      body = <div className="tv-card-value">{cut(maps.collection[name] ?? '')}</div>;
      break;
    case 'vault':
      heading = 'Vault';
      body = <VaultValue vaultKey={name.slice(6)} />;
      break;
    default:
      heading = 'Unresolved';
      body = <div className="tv-card-muted">(not defined)</div>;
  }
  return (
    <>
      <div className={`tv-card-heading tv-card-${token.kind}`}>{heading}</div>
      <div className="tv-card-name">{name}</div>
      {body}
    </>
  );
}
